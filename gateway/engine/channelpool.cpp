#include "gateway/engine/channelpool.h"

#include "gateway/token/settingsloader.h"

channelpool netchannels;

namespace {

constexpr int PLACES = SSL_CHANNELS + 1; // the secure channels by id, then the local one

duplexchannel *lease(duplexchannel *channel, int id)
{
    if (channel == nullptr || channel->inuse)
        return nullptr;
    channel->inuse = true;
    channel->open(id);
    return channel;
}

bool available(const duplexchannel *channel)
{
    return channel != nullptr && !channel->inuse;
}

} // namespace

void channelpool::setsecure(int id, duplexchannel *channel)
{
    if (id >= 0 && id < SSL_CHANNELS)
        secure[id] = channel;
}

void channelpool::setlocal(duplexchannel *channel)
{
    local = channel;
}

void channelpool::clear()
{
    for (duplexchannel *&c : secure)
        c = nullptr;
    local = nullptr;
}

duplexchannel *channelpool::acquire(requestroute route)
{
    if (route == requestroute::LOCAL)
        return lease(local, 0);
    if (route == requestroute::AUX)
        return lease(secure[AUX_CHANNEL_ID], AUX_CHANNEL_ID);
    for (int id = 0; id < AUX_CHANNEL_ID; ++id)
        if (duplexchannel *c = lease(secure[id], id))
            return c;
    return nullptr;
}

bool channelpool::isfree(requestroute route) const
{
    if (route == requestroute::LOCAL)
        return available(local);
    if (route == requestroute::AUX)
        return available(secure[AUX_CHANNEL_ID]);
    for (int id = 0; id < AUX_CHANNEL_ID; ++id)
        if (available(secure[id]))
            return true;
    return false;
}

void channelpool::release(duplexchannel *channel, bool abort)
{
    channel->reset(abort);
    channel->inuse = false;
}

void channelpool::tokenwork(tokenlink *token)
{
    for (int place = 0; place < PLACES; ++place)
        if (duplexchannel *c = at(place); c != nullptr) {
            c->tokenwork();
            actonchanges(*c, token);
        }
}

namespace {

// The channel's close goes to the token at once (its token work, on a channel just reset
// to idle, does nothing else): the closes come before the reload the new settings call for.
void resetnow(duplexchannel *channel)
{
    if (channel == nullptr)
        return;
    channel->reset(true);
    channel->tokenwork();
}

} // namespace

// The gate's changes first, then the auxiliary server's, each reset before its reload: a
// channel must not connect on the old settings after the token has dropped its session.
void channelpool::actonchanges(duplexchannel &channel, tokenlink *token)
{
    const settingschange change = channel.takesettingschange();
    if (change.gate) {
        for (int id = 0; id < AUX_CHANNEL_ID; ++id)
            resetnow(secure[id]);
        if (token != nullptr)
            loadgatesettings(*token, 0);
    }
    if (change.aux) {
        resetnow(secure[AUX_CHANNEL_ID]);
        if (token != nullptr)
            loadauxsettings(*token);
    }
}

void channelpool::addfds(socketset &sets)
{
    for (int place = 0; place < PLACES; ++place)
        if (duplexchannel *c = at(place); c != nullptr)
            c->addfds(sets);
}

void channelpool::handlefds(socketset &sets)
{
    if (local != nullptr)
        local->handlefds(sets);
    for (duplexchannel *c : secure)
        if (c != nullptr)
            c->handlefds(sets);
}

bool channelpool::haspending()
{
    for (int place = 0; place < PLACES; ++place)
        if (duplexchannel *c = at(place); c != nullptr && c->haspending())
            return true;
    return false;
}

int channelpool::deadlinems()
{
    int ms = -1;
    for (int place = 0; place < PLACES; ++place)
        if (duplexchannel *c = at(place); c != nullptr)
            if (int d = c->deadlinems(); d >= 0 && (ms < 0 || d < ms))
                ms = d;
    return ms;
}
