// The second half of a settings load: turning the loaded names into addresses. Separate
// from the loaders so that tests can give the resolver and read which messages are due.
#pragma once

#include "gateway/token/gatesettings.h"

#include <cstdint>

// Resolves an IPv4 host name; the address in network byte order. false when not found.
using hostresolver = bool (*)(const char *host, uint32_t &addr);

// Which user messages a resolution step asks for.
enum { SM_NONE = 0, SM_PROXY = 1, SM_GATE = 2 };

// The proxy and the gate: proxyenabled from proxytext (the proxy resolved, its port from
// the text), then gateaddr (0 with a proxy or without a gate host; an unresolvable gate
// host keeps the old address). Returns SM_PROXY when the proxy cannot be used and SM_GATE
// when the gate host cannot be resolved and quiet is 0.
int resolvegate(gatesettings &s, hostresolver resolve, int quiet);

// auxaddr: 0 with a proxy or without a gate host (the gate host is tested, not auxhost);
// otherwise auxhost resolved, an unresolvable one keeping the old address (SM_GATE).
int resolveaux(gatesettings &s, hostresolver resolve);

// Shows the messages of a SM_ mask through the user-message sink.
void showsettingsmessages(int messages);
