// A channel for tests of the network loop: it takes request bytes, hands back scripted
// reply pieces (one piece per read at most, so a reply cut anywhere arrives cut there),
// and can report idle, failed and the end of its data. A socketpair wakes the loop when
// the test thread releases a reply, as a real channel's socket would.
#pragma once

#include "gateway/token/duplexchannel.h"

#include <deque>
#include <mutex>
#include <string>
#include <vector>

class scriptedchannel final : public duplexchannel {
public:
    explicit scriptedchannel(int secure);
    ~scriptedchannel() override;

    // Test side; every call is safe while the loop runs.
    // Queues a reply for the next request; pieces are handed out in order. The reply goes
    // once requestbytes more bytes have come in (0: any), and with hold set only after
    // release(). endafter: the channel's data ends after the last piece.
    void script(std::vector<std::string> pieces, bool endafter = false, std::size_t requestbytes = 0);
    void hold(bool on);
    void release();
    void setidle(bool on);
    void setfailed(bool on);
    void settakelimit(int bytes); // at most this many bytes per write (-1: no limit)
    std::string received();       // every byte written into the channel so far
    std::vector<std::size_t> writtenends(); // received().size() at each requestwritten()
    int opens();
    int resets(int force);        // resets made with that force value
    void clearcounts();

    bool issecure() override { return secure; }
    int getid() override { return id; }
    void open(int newid) override;
    void reset(bool force) override;
    void close() override {}
    bool isidle() override;
    bool isfailed() override;
    int write(const char *data, int len) override;
    int read(char *buffer, int len) override;
    void requestwritten() override;
    void addfds(socketset &sets) override;
    void handlefds(socketset &sets) override;
    bool haspending() override;
    int canread() override;
    int canwrite() override;

private:
    void wake();
    void startreply();

    struct reply {
        std::vector<std::string> pieces;
        bool endafter;
        std::size_t requestbytes;
    };

    std::mutex lock;
    int secure;
    int id = 0;
    int wakefd; // the loop watches it, so a script or a release wakes the loop
    std::string got;
    std::vector<std::size_t> ends;
    std::size_t answered = 0;      // bytes of got already answered
    std::deque<reply> replies;
    std::deque<std::string> ready; // pieces released, not yet read
    bool piecegiven = false;       // a piece was read this cycle; the next waits a cycle
    bool ended = false;
    bool endpending = false;
    bool held = false;
    bool releasewanted = false;
    bool idle = false;
    bool failed = false;
    int takelimit = -1;
    int opencount = 0;
    int resetcount[2] = {0, 0};
};
