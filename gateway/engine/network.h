// The network thread: one poll() loop over the listeners on 127.0.0.1:28016 and
// [::1]:28016, the 32 browser connection slots and the five channels. The user-interface
// thread starts it once and stops it with a flag handshake.
#pragma once

#include "gateway/token/tokenlink.h"

#include <atomic>
#include <cstdint>

enum { NET_STOP = 0, NET_RUN = 1, NET_ENDED = 2 };

// The run flag shared by both threads.
extern std::atomic<int> netstate;

// The token the network thread was started with; channels and loaders reach it here.
extern std::atomic<tokenlink *> activetoken;

// Sets netstate to NET_RUN and starts the network thread with token. Returns 1.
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
