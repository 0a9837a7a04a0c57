// A scripted web service on a loopback port: for each connection it reads one request (its
// header and Content-Length body), records it, answers the next scripted reply and closes.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

class loopbackpeer {
public:
    // A reply of RESET closes the connection with a TCP reset after reading the request;
    // SILENT answers nothing and holds the connection until the client goes away.
    static inline const std::string RESET = "\x01<reset>";
    static inline const std::string SILENT = "\x01<silent>";

    explicit loopbackpeer(std::vector<std::string> replies);
    ~loopbackpeer();

    uint16_t port() const { return port_; }
    // Waits until every scripted reply went out; the requests in arrival order.
    const std::vector<std::string> &requests();

private:
    void serve();

    std::vector<std::string> replies_;
    std::vector<std::string> requests_;
    int listener_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// A loopback port with nothing listening on it.
uint16_t unusedport();
