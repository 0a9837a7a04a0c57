#include "gateway/token/channels.h"

// Filled by the program before the network thread starts (and by tests); a null entry is a
// channel that is never free.
duplexchannel *sslchannels[SSL_CHANNELS] = {nullptr, nullptr, nullptr, nullptr};
duplexchannel *localchannel = nullptr;
