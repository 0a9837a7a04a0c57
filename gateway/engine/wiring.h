// The one way both programs start serving: the start settings, the channels on the token,
// the network thread, and the wait for its listener. Kept apart from the programs' mains so
// that the tray program and the headless one cannot drift apart in order or in waits.
#pragma once

#include "gateway/token/tokenlink.h"

// The local channel and the four secure channels on the given token.
void wirechannels(tokenlink &token);

// Loads the gate and auxiliary settings quietly (before any channel can connect), wires the
// channels to token and starts the network thread on port 28016, then waits until its
// listeners are up. true while serving; false when they could not be set up, and the
// thread has then been stopped. Messages the loads ask for go to the message sink in place,
// so a caller that must stay quiet sets that first.
bool startserving(tokenlink &token);
