// Puts the concrete channels into the pool the network loop leases from and starts the
// loop. Kept apart from main so the start-up order reads in one place.
#pragma once

#include "gateway/token/tokenlink.h"

// The local channel and the four secure channels on the given token.
void wirechannels(tokenlink &token);

// Starts the network thread on port 28016 and waits until it listens. false when the
// listener could not be set up (the thread has then ended).
bool startserving(tokenlink &token);
