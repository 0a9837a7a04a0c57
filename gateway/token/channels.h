// The static channel pools as the network loop and the leases see them: four TLS channels
// (ids 0-2 the gate, 3 the auxiliary server) and one local channel (id 0). The program
// wires the concrete channels in before the network thread starts; a slot that is null is
// treated as a channel that is never free.
#pragma once

#include "gateway/token/duplexchannel.h"

inline constexpr int SSL_CHANNELS = 4;
inline constexpr int AUX_CHANNEL_ID = 3;

extern duplexchannel *sslchannels[SSL_CHANNELS];
extern duplexchannel *localchannel;
