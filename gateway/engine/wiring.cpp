#include "gateway/engine/wiring.h"

#include "gateway/engine/channelpool.h"
#include "gateway/engine/network.h"
#include "gateway/token/localstream.h"
#include "gateway/token/sslstream.h"

#include <chrono>
#include <thread>

namespace {

localstream local;
sslstream secure[SSL_CHANNELS];

} // namespace

void wirechannels(tokenlink &token)
{
    local.settoken(&token);
    netchannels.setlocal(&local);
    for (int i = 0; i < SSL_CHANNELS; ++i) {
        secure[i].settoken(&token);
        secure[i].setchannelid(i);
        netchannels.setsecure(i, &secure[i]);
    }
}

bool startserving(tokenlink &token)
{
    startnetwork(&token);
    // The listener is set up on the network thread; its outcome is known within moments.
    for (int waited = 0; waited < 500; ++waited) {
        const int port = networkport();
        if (port > 0)
            return true;
        if (port < 0)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return networkport() > 0;
}
