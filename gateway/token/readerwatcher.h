// Notices a smart-card reader or a card leaving. A thread of its own with its own PC/SC
// context (never the token device's) waits in SCardGetStatusChange on the Plug-and-Play
// notification reader and on every reader. Virtual readers never leave, their card does, so
// a card going away counts as a removal too. Whether the removal was the token's is for the
// caller to find out.
//
// Not every absence is a removal: a card back in its reader within a couple of seconds is a
// glitch, and a restart of pcscd is no event at all as long as a token reader shows a card
// again soon (the watcher then takes a new context of its own). pcsc-lite drops an
// SCardCancel that arrives between two waits, so a stop cancels again and again until the
// thread has ended; the waits need no short limit for it and the watcher sleeps while
// nothing happens.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

class readergrace;

// How long the watcher waits for what, in milliseconds.
struct watchtimes {
    int wait = 600000;   // longest single status wait (a stop never waits for it to end)
    int glitch = 2000;   // a card (or reader) back within this is no removal
    int restart = 10000; // after pcscd went away, a token reader with a card must be back within this
    int retry = 250;     // between attempts to reach a pcscd that is not there
};

class readerwatcher {
public:
    // onremoval runs on the watcher's thread; it must only hand the event on.
    explicit readerwatcher(std::function<void()> onremoval, watchtimes times = {});
    ~readerwatcher();
    readerwatcher(const readerwatcher &) = delete;
    readerwatcher &operator=(const readerwatcher &) = delete;

    void start();
    // Idempotent; returns after the thread has ended.
    void stop();

private:
    void run();
    // Watches until stopped (false) or until the PC/SC service is lost (true).
    bool watch(intptr_t context, readergrace &grace);
    // Hands on a removal when one is due.
    void report(readergrace &grace);
    // Waits up to ms milliseconds; false when stop() was called.
    bool pause(int ms);
    bool stopping();
    // The thread has ended, or was never started.
    void finished();

    std::function<void()> removed;
    watchtimes limits;
    std::thread worker;
    std::mutex lock;
    std::condition_variable wake;
    bool stoprequested = false;
    bool ended = true;
    intptr_t context = 0; // SCARDCONTEXT while one is established
    bool hascontext = false;
};
