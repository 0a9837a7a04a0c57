// The gateway's channels, owned in one place: four secure channels (ids 0-2 carry the gate,
// 3 the auxiliary server) and the local channel (id 0). The program wires the concrete
// channels in before the network thread starts; an empty place is a channel that is never
// free. Browser connections lease from the pool, the network loop drives every channel
// through it phase by phase, and the pool alone acts on what a channel reports beyond its
// own exchange: new settings on the token end the sessions of the channels they concern.
// Once the loop runs, only the network thread touches the pool.
#pragma once

#include "common/socketset.h"
#include "gateway/http/rewrite.h"
#include "gateway/token/duplexchannel.h"
#include "gateway/token/tokenlink.h"

inline constexpr int SSL_CHANNELS = 4;
inline constexpr int AUX_CHANNEL_ID = 3;

class channelpool {
public:
    // Wiring, while no loop runs: the secure channel for an id below SSL_CHANNELS (other ids
    // are ignored), the local channel; null empties the place.
    void setsecure(int id, duplexchannel *channel);
    void setlocal(duplexchannel *channel);
    void clear();

    // The first free channel of the route (the gate's in id order), marked in use and opened
    // with its id; null when none is free.
    duplexchannel *acquire(requestroute route);
    // Whether acquire would succeed now.
    bool isfree(requestroute route) const;
    // Ends a lease: the channel is reset (abort: its exchange is cut short) and free again.
    void release(duplexchannel *channel, bool abort);

    // The phases of a cycle, in the loop's order (its rules are in network.cpp).
    // Token work of the secure channels in id order, then of the local channel. Right after
    // each channel's work, before anything else uses a channel, the settings it reports
    // changed are acted on: the channels concerned are force-reset (the token drops their
    // sessions) and the settings are read again from token (not read when null).
    void tokenwork(tokenlink *token);
    // Every channel adds its sockets, nothing else.
    void addfds(socketset &sets);
    // After the wait: the local channel, then the secure channels in id order.
    void handlefds(socketset &sets);
    // Whether a channel has work no socket event will announce (the loop then does not sleep).
    bool haspending();
    // The earliest channel's clock deadline in milliseconds, -1 when none waits on the clock.
    int deadlinems();

private:
    void actonchanges(duplexchannel &channel, tokenlink *token);
    duplexchannel *at(int place) const { return place < SSL_CHANNELS ? secure[place] : local; }

    duplexchannel *secure[SSL_CHANNELS] = {};
    duplexchannel *local = nullptr;
};

// The pool the network loop and the browser connections share.
extern channelpool netchannels;
