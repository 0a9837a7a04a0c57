// A two-way channel: what a browser connection leases to carry one request (written in) and
// its reply (read out). Two kinds exist, the token's own web service (localstream) and TLS
// run on the token (sslstream).
// Channels are static, driven only by the network thread, and never allocate.
#pragma once

#include "common/socketset.h"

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
    // Before the wait: add sockets and do the token work that needs no socket.
    virtual void addfds(socketset &sets) = 0;
    // After the wait: socket I/O and record processing.
    virtual void handlefds(socketset &sets) = 0;

    // Whether the channel has work that no socket event will announce (bytes produced after
    // the sets were built, a token exchange due next cycle). The loop then waits 0 ms
    // instead of its idle timeout, so no reply pays for an idle wait.
    virtual bool haspending() { return false; }

    // While a browser connection holds the channel.
    bool inuse = false;
};
