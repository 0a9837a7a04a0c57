// The card's control socket: a Unix stream socket on which a test writes one command line
// and reads one reply line, then the card closes the connection. Commands are listed in
// softtoken/README.md.
#pragma once

#include <functional>
#include <string>

class controlserver {
public:
    using handler = std::function<std::string(const std::string &line)>;

    controlserver() = default;
    ~controlserver();
    controlserver(const controlserver &) = delete;
    controlserver &operator=(const controlserver &) = delete;

    // Binds and listens on path (a stale socket file is replaced). False on failure.
    bool open(const std::string &path);
    int descriptor() const { return listener; }
    // Serves the connections waiting on the listener, each one line in, one line out.
    void serve(const handler &h);

private:
    int listener = -1;
    std::string bound;
};

// Client side: sends line to the socket at path and returns the reply line (without its
// line end). False when the socket cannot be reached or the reply never comes.
bool controlrequest(const std::string &path, const std::string &line, std::string &reply);
