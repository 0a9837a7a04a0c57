// tokengate-headless: the gateway's engine and token link without the tray. Connects to
// the token, loads the gate and auxiliary settings quietly, serves 127.0.0.1:28016 from
// the network thread until a quit request (SIGINT, SIGTERM or SIGHUP), then stops the thread and disconnects. Messages the user
// must see go to standard error (the default message sink), which never blocks the loop.
#include "common/netio.h"
#include "common/process.h"
#include "gateway/engine/listeners.h"
#include "gateway/engine/network.h"
#include "gateway/engine/wiring.h"
#include "gateway/token/tokendevice.h"

#include <cstdio>

int main()
{
    // The proxy password and the PIN pass through this process for its whole run: no core
    // dump of it, and no debugger of the same user attaches.
    process::hardenprocess();
    // Before any thread starts, so that the requests reach only the wait below.
    process::blockquitrequests();
    process::survivebrokenpipes();
    if (!netio::startup()) {
        std::fprintf(stderr, "tokengate-headless: the system's sockets cannot be used\n");
        return 1;
    }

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

    process::waitforquitrequest();
    stopnetwork();
    device.disconnect();
    return 0;
}
