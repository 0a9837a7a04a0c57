#include "gateway/engine/wiring.h"

#include "gateway/engine/channelpool.h"
#include "gateway/engine/network.h"
#include "gateway/token/localstream.h"
#include "gateway/token/settingsloader.h"
#include "gateway/token/sslstream.h"

#include <chrono>
#include <thread>

namespace {

// How long the listeners may take at most, and how often their outcome is looked at.
constexpr int LISTENER_WAIT_MS = 5000;
constexpr int LISTENER_POLL_MS = 10;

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
    loadstartsettings(token);
    wirechannels(token);
    startnetwork(&token);
    // The network thread sets up its listeners first thing; the outcome is known within
    // moments, a failure at once.
    for (int waited = 0; waited < LISTENER_WAIT_MS && networkport() == 0; waited += LISTENER_POLL_MS)
        std::this_thread::sleep_for(std::chrono::milliseconds(LISTENER_POLL_MS));
    if (networkport() > 0)
        return true;
    stopnetwork(); // still trying after the wait, or ended: either way not running on
    return false;
}
