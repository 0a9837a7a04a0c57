// The network thread: one poll() loop over the listeners on 127.0.0.1:28016 and
// [::1]:28016, the 32 browser connection slots and the five channels. The user-interface
// thread starts it once and stops it with a flag handshake.
#pragma once

#include "gateway/token/tokenlink.h"

#include <atomic>
#include <cstdint>

enum class netstatus {
    STOP,  // no loop runs, or a stop has been asked for
    RUN,   // the loop runs (or is about to)
    ENDED, // the thread has left its loop
};

// The run flag shared by both threads.
extern std::atomic<netstatus> netstate;

// Sets netstate to netstatus::RUN and starts the network thread. token: where the loop
// reads the settings again when a channel reports them changed (null: they are not read);
// the channels carry their own token, given when they were wired. Returns 1.
int startnetwork(tokenlink *token);

// Asks the thread to stop (waking it) and waits (polling every 100 ms) until it has left
// its loop.
// Returns at once when the thread never ran or has already ended.
int stopnetwork();

// The same thread with its listeners on 127.0.0.1:port and [::1]:port, 0 for any free port
// (the same on both). For tests and benchmarks only; the program always listens on port
// 28016 through startnetwork.
int startnetworkon(tokenlink *token, uint16_t port);

// The port the running loop listens on: 0 while not (yet) listening, -1 when the listeners
// could not be set up, for instance an address held by another socket (the thread then
// ended at once).
int networkport();

// Ends the loop's current wait at once; safe from any thread, and harmless when no loop
// runs. What the woken loop finds to do is whatever the shared state says.
void wakenetwork();

// Cycles the running loop has made since it started listening. With nothing to do the loop
// sleeps, so this stays put until a socket, a deadline or a wake moves it (tests).
long networkcycles();
