// The second half of a settings load: turning the loaded names into addresses. Separate
// from the loaders so that tests can give the resolver and read which messages are due.
#pragma once

#include "gateway/token/gatesettings.h"

#include <cstdint>

// Resolves an IPv4 host name; the address in network byte order. false when not found.
using hostresolver = bool (*)(const char *host, uint32_t &addr);

// Which user messages a resolution step asks for: a set of these bits.
enum class settingsmessage : unsigned { NONE = 0, PROXY = 1, GATE = 2 };

constexpr settingsmessage operator|(settingsmessage a, settingsmessage b)
{
    return static_cast<settingsmessage>(static_cast<unsigned>(a) | static_cast<unsigned>(b));
}

// The set without the messages of drop.
constexpr settingsmessage without(settingsmessage set, settingsmessage drop)
{
    return static_cast<settingsmessage>(static_cast<unsigned>(set) & ~static_cast<unsigned>(drop));
}

constexpr bool asksfor(settingsmessage set, settingsmessage one)
{
    return (static_cast<unsigned>(set) & static_cast<unsigned>(one)) != 0;
}

// The proxy and the gate: proxyenabled from proxytext (the proxy resolved, its port from
// the text), then gateaddr (0 with a proxy or without a gate host; an unresolvable gate
// host keeps the old address). Asks for PROXY when the proxy cannot be used and GATE when
// the gate host cannot be resolved and quiet is false.
settingsmessage resolvegate(gatesettings &s, hostresolver resolve, bool quiet);

// auxaddr: 0 with a proxy or without a gate host (the gate host is tested, not auxhost);
// otherwise auxhost resolved, an unresolvable one keeping the old address (GATE).
settingsmessage resolveaux(gatesettings &s, hostresolver resolve);

// Shows the messages of the set through the user-message sink.
void showsettingsmessages(settingsmessage messages);
