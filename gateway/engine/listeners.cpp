#include "gateway/engine/listeners.h"

#include "common/netio.h"
#include "common/peeruid.h"
#include "gateway/engine/browserconn.h"

#include <chrono>

namespace {

// How long accepting rests after the process ran out of descriptors: long enough that a
// loop held up by it costs nothing, short enough that a browser's connect (whose queued
// connection waits meanwhile) is hardly delayed once a slot's close frees one.
constexpr int64_t ACCEPT_PAUSE_MS = 100;
// A port chosen by the system for IPv4 may be taken on ::1; so many tries for one free on
// both (tests only: the program always asks for its fixed port).
constexpr int ANYPORT_TRIES = 16;

int listeners[2] = {-1, -1}; // 127.0.0.1, [::1]
int64_t pauseduntil = 0;     // monotonic milliseconds; accepting rests until then

int64_t nowms()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}


// One try at both listeners on port; false with both closed.
bool openboth(uint16_t port, int backlog)
{
    listeners[0] = netio::listentcp(netio::loopback(), port, backlog);
    if (listeners[0] < 0)
        return false;
    int p = netio::localport(listeners[0]);
    listeners[1] = p > 0 ? netio::listentcp6loopback(static_cast<uint16_t>(p), backlog) : -1;
    if (listeners[1] >= 0 || (p > 0 && netio::lasterror() == netio::neterror::NOADDRESS))
        return true;
    netio::closefd(listeners[0]);
    return false;
}

} // namespace

int openlisteners(uint16_t port, int backlog)
{
    closelisteners();
    pauseduntil = 0;
    for (int tries = port == 0 ? ANYPORT_TRIES : 1; tries > 0; --tries)
        if (openboth(port, backlog))
            return netio::localport(listeners[0]);
    return -1;
}

void closelisteners()
{
    for (int &fd : listeners)
        netio::closefd(fd);
}

bool listeningipv6()
{
    return listeners[1] >= 0;
}

void addlisteners(socketset &sets)
{
    if (pauseduntil != 0 && nowms() < pauseduntil)
        return;
    pauseduntil = 0;
    for (int fd : listeners)
        if (fd >= 0)
            sets.addread(fd);
}

void acceptconns(const socketset &sets)
{
    for (int fd : listeners) {
        if (fd < 0 || !sets.isread(fd))
            continue;
        int s = netio::acceptnb(fd);
        if (s < 0) {
            if (netio::lasterror() == netio::neterror::NORESOURCES)
                pauseduntil = nowms() + ACCEPT_PAUSE_MS;
            continue; // the peer gave up meanwhile, or no descriptor: never a slot
        }
        s = admitlocalpeer(s); // other local users are closed out
        if (s >= 0)
            acceptconn(s);
    }
}

int listenerdeadlinems()
{
    if (pauseduntil == 0)
        return -1;
    int64_t left = pauseduntil - nowms();
    return left <= 0 ? 0 : static_cast<int>(left < ACCEPT_PAUSE_MS ? left : ACCEPT_PAUSE_MS);
}
