// A two-way channel: what a browser connection leases to carry one request (written in) and
// its reply (read out). Two kinds exist, the token's own web service (localstream) and TLS
// run on the token (sslstream).
// Channels are static, driven only by the network thread, and never allocate.
#pragma once

#include "common/socketset.h"

// Settings the token changed in a channel's exchange. They concern other channels (the
// sessions the token held for them are gone) and the process-wide settings, so the channel
// only reports them; whoever owns the channels acts.
struct settingschange {
    bool gate = false; // the gate settings: the gate channels start afresh, the settings reload
    bool aux = false;  // the auxiliary settings: likewise for the auxiliary channel
};

class duplexchannel {
public:
    virtual ~duplexchannel() = default;

    virtual bool issecure() = 0;
    virtual int getid() = 0;
    virtual void open(int id) = 0;
    virtual void reset(bool force) = 0;
    virtual void close() = 0;
    virtual bool isidle() = 0;
    virtual bool isfailed() = 0;
    // Bytes taken from data (the caller keeps the rest and offers it again).
    virtual int write(const char *data, int len) = 0;
    // Bytes copied into buffer, 0 when none yet, -1 at the end of the channel's data.
    virtual int read(char *buffer, int len) = 0;
    // The leaseholder has written the last byte of the request in hand: its end is now
    // known even where the request's own framing (a chunked body) could not tell it ahead.
    virtual void requestwritten() {}
    // First step of a cycle: every exchange with the token (a handshake to start or go on,
    // records to open, plaintext to protect, a renegotiation, a close, a local piece).
    // Sockets are not touched here, except to close one the channel gives up.
    virtual void tokenwork() {}
    // Before the wait, after tokenwork: add the channel's sockets, nothing else.
    virtual void addfds(socketset &sets) = 0;
    // After the wait: moves bytes between the channel's sockets and its buffers, and
    // nothing else; what they mean is taken in by the next tokenwork.
    virtual void handlefds(socketset &sets) = 0;

    // Whether the channel has work that the next cycle can do and that no socket event will
    // announce (a token exchange due, bytes to send that were queued after the sets were
    // built). The loop then does not sleep, so no reply pays for a wait. Bytes waiting for
    // the leaseholder are not such work: the slot's own readiness (canread) covers them, and
    // bytes nobody reads yet must not keep the loop awake.
    virtual bool haspending() { return false; }

    // Milliseconds until the channel wants a cycle by the clock (a retry it put off), -1
    // when it waits on nothing but its sockets and its leaseholder.
    virtual int deadlinems() { return -1; }

    // The settings changes the channel's exchanges reported since the last call, handed over
    // once: a second call without a new exchange returns none.
    virtual settingschange takesettingschange() { return {}; }

    // What read() would return now, without taking anything: 1 bytes, -1 the end, 0 not
    // yet. And whether write() would now take bytes (or report the channel idle). The loop
    // sleeps only while no slot can move on either; a channel that cannot tell answers 1,
    // which costs wake-ups but never leaves a slot waiting for nothing.
    virtual int canread() { return 1; }
    virtual int canwrite() { return 1; }

    // While a browser connection holds the channel.
    bool inuse = false;
};
