#include "gateway/token/settingsloader.h"

#include "common/netio.h"
#include "common/tokenproto.h"
#include "gateway/token/gatesettings.h"
#include "gateway/token/settingsblock.h"
#include "gateway/token/tokenclock.h"

namespace {

// Loads run on both threads (start-up and the proxy dialog on the user-interface thread,
// the local channel's flags on the network thread). No lock is held while the token is
// asked or a name is resolved, both of which can take seconds: each load works on its own
// copy and publishes only the fields it owns, so a reload from the proxy dialog never
// stalls the network loop, and readers only ever see a finished record.

// Asks the token for a block. A transport failure leaves the reply length at its
// capacity with nothing in the buffer, so it yields no block at all rather than 200
// bytes of nothing.
bool fetchblock(tokenlink &device, uint8_t ins, const uint8_t *data, uint16_t datalen,
                uint8_t (&block)[SETTINGS_BLOCK_MAX], uint16_t &received)
{
    received = sizeof block;
    return device.exchange(ins, block, received, data, datalen) != TOKEN_TRANSPORT_FAILURE;
}

} // namespace

bool fetchgateblock(tokenlink &device, gatesettings &s, time_t now)
{
    uint8_t clock[TOKEN_CLOCK_BYTES];
    tokenclock(now, clock);
    uint8_t block[SETTINGS_BLOCK_MAX] = {};
    uint16_t received = 0;
    return fetchblock(device, INS_GET_GATE_SETTINGS, clock, sizeof clock, block, received) &&
           applygateblock(s, block, received);
}

bool fetchauxblock(tokenlink &device, gatesettings &s)
{
    uint8_t block[SETTINGS_BLOCK_MAX] = {};
    uint16_t received = 0;
    return fetchblock(device, INS_GET_AUX_SETTINGS, nullptr, 0, block, received) &&
           applyauxblock(s, block, received);
}

void loadgatesettingswith(tokenlink &device, bool quiet, time_t now, hostresolver resolve)
{
    gatesettings s;
    readgatesettings(s);
    fetchgateblock(device, s, now); // nothing taken: the settings stay as they were
    settingsmessage messages = resolvegate(s, resolve, quiet);
    publishgatepart(s);
    showsettingsmessages(messages);
}

void loadauxsettingswith(tokenlink &device, hostresolver resolve, bool quiet)
{
    gatesettings s;
    readgatesettings(s);
    fetchauxblock(device, s);
    settingsmessage messages = resolveaux(s, resolve);
    publishauxpart(s);
    showsettingsmessages(quiet ? without(messages, settingsmessage::GATE) : messages);
}

void loadgatesettings(tokenlink &device, bool quiet)
{
    loadgatesettingswith(device, quiet, time(nullptr), netio::resolveipv4);
}

void loadauxsettings(tokenlink &device)
{
    loadauxsettingswith(device, netio::resolveipv4);
}

void loadstartsettingswith(tokenlink &device, time_t now, hostresolver resolve)
{
    loadgatesettingswith(device, true, now, resolve);
    loadauxsettingswith(device, resolve, true);
}

void loadstartsettings(tokenlink &device)
{
    loadstartsettingswith(device, time(nullptr), netio::resolveipv4);
}
