// The gateway's listeners: 127.0.0.1 and [::1] on the same port, both only for the local
// user (every accepted peer goes through the owner check). A browser that resolves
// "localhost" tries ::1 first, so a port free on ::1 would let another local user serve the
// start page's address; both addresses are held, or the gateway does not serve at all.
// Only the network thread uses them.
#pragma once

#include "common/socketset.h"

#include <cstdint>

// Opens both listeners on port (0: any free port, the same on both; tests). Where the
// system has no IPv6 loopback (no IPv6 in the kernel, or none on lo) nobody can listen on
// ::1 either, and 127.0.0.1 alone is served. Returns the port, or -1 when an address is
// held by another socket or cannot be listened on (nothing stays open then).
int openlisteners(uint16_t port, int backlog);

void closelisteners();

// Whether the IPv6 listener is open (false where the system has no IPv6 loopback). Other
// threads may ask once networkport() has given the port.
bool listeningipv6();

// Adds the listeners to the read set, unless accepting is paused (below).
void addlisteners(socketset &sets);

// Accepts at most one connection from each readable listener and hands each that passes
// the owner check to a slot. An accept that fails for want of descriptors or memory
// (EMFILE, ENFILE, ENOBUFS, ENOMEM) leaves the connection queued and the listener readable:
// the listeners are then not watched for a short pause, instead of the loop spinning on
// them.
void acceptconns(const socketset &sets);

// Milliseconds until a pause of accepting ends, -1 when none is in force.
int listenerdeadlinems();
