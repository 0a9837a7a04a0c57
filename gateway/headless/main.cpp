// tokengate-headless: the gateway's engine and token link without the tray. Connects to
// the token, loads the gate and auxiliary settings quietly, serves 127.0.0.1:28016 from
// the network thread until SIGINT or SIGTERM, then stops the thread and disconnects. Messages the user
// must see go to standard error (the default message sink), which never blocks the loop.
#include "gateway/engine/listeners.h"
#include "gateway/engine/network.h"
#include "gateway/engine/wiring.h"
#include "gateway/token/tokendevice.h"

#include <csignal>
#include <cstdio>
#include <pthread.h>
#include <sys/prctl.h>

int main()
{
    // The proxy password and the PIN pass through this process for its whole run: no core
    // dump of it, and no debugger of the same user attaches.
    ::prctl(PR_SET_DUMPABLE, 0);
    // Blocked before any thread starts, so every thread inherits the mask and the signals
    // reach only the sigwait below.
    sigset_t stopsignals;
    sigemptyset(&stopsignals);
    sigaddset(&stopsignals, SIGINT);
    sigaddset(&stopsignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopsignals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    tokendevice device;
    if (!device.connecttoken()) {
        std::fprintf(stderr, "Ошибка! Не удается открыть Corvalent KARVEX Device.\n");
        return 1;
    }
    if (!startserving(device)) {
        std::fprintf(stderr, "tokengate-headless: cannot listen on 127.0.0.1:28016 and [::1]:28016 (is the port "
                             "held by another program?)\n");
        device.disconnect();
        return 1;
    }
    std::fprintf(stderr, "tokengate-headless: serving http://localhost:28016/ (127.0.0.1%s) with %s\n",
                 listeningipv6() ? " and [::1]" : " only: no IPv6 loopback", device.readername());

    int received = 0;
    sigwait(&stopsignals, &received);
    stopnetwork();
    device.disconnect();
    return 0;
}
