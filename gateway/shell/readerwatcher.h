// Notices a smart-card reader or a card leaving. A thread of its own with its own PC/SC
// context (never the token device's) waits in SCardGetStatusChange on the Plug-and-Play
// notification reader and on every reader; stop() wakes it with SCardCancel. Virtual
// readers never leave, their card does, so a card going away counts as a removal too.
// Whether the removal was the token's is for the caller to find out.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

class readerwatcher {
public:
    // onremoval runs on the watcher's thread; it must only hand the event on.
    explicit readerwatcher(std::function<void()> onremoval);
    ~readerwatcher();
    readerwatcher(const readerwatcher &) = delete;
    readerwatcher &operator=(const readerwatcher &) = delete;

    void start();
    // Idempotent; returns after the thread has ended.
    void stop();

private:
    void run();
    // Watches until cancelled (false) or until the PC/SC service is lost (true).
    bool watch(intptr_t context);
    // Waits up to ms milliseconds; false when stop() was called.
    bool pause(int ms);
    bool stopping();

    std::function<void()> removed;
    std::thread worker;
    std::mutex lock;
    std::condition_variable wake;
    bool stoprequested = false;
    intptr_t context = 0; // SCARDCONTEXT while one is established
    bool hascontext = false;
};
