// The running card: the vpcd link, the control socket, the fault plan and the optional
// link model around one tokencard, in one single-threaded poll loop.
#pragma once

#include "softtoken/card/card.h"
#include "softtoken/link/control.h"
#include "softtoken/link/faults.h"
#include "softtoken/link/vpcdlink.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

struct serviceoptions {
    uint16_t port = 0x8C7B;     // the vpcd driver's port for our reader slot
    std::string controlpath;    // empty: no control socket
    std::string readername;     // PC/SC name of our reader, for the "reset" command
    bool linkmodel = false;
    double linkrate = 1.2e6;    // bytes per second over the wire
    unsigned linkoverheadus = 1000; // per command: USB frames, scheduling, card dispatch
};

class tokenservice {
public:
    tokenservice(tokencard &card, const serviceoptions &options);
    // Runs until stop() or a "quit" command. Returns the process exit status.
    int run();
    void stop() { running = false; }

    // The control command interpreter (public for tests).
    std::string control(const std::string &line);

private:
    using clock = std::chrono::steady_clock;

    void handlemessage(const uint8_t *msg, size_t len);
    void handlecommand(const uint8_t *msg, size_t len);
    void linkdelay(size_t bytes);
    std::string status();
    std::string faultcommand(const std::string &args);
    void startreset();

    tokencard &card;
    serviceoptions opts;
    vpcdlink link;
    controlserver ctl;
    faultplan faults;
    std::atomic<bool> running{true};
    bool pulled = false;
    bool powered = false;       // the reader has asked for the ATR since the link opened
    clock::time_point nextattempt{};
    uint8_t reply[TOKEN_REPLY_MAX] = {};
};
