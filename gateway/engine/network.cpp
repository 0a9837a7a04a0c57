#include "gateway/engine/network.h"

#include "common/gatewayport.h"
#include "common/socketset.h"
#include "common/wakeup.h"
#include "gateway/engine/browserconn.h"
#include "gateway/engine/channelpool.h"
#include "gateway/engine/listeners.h"

#include <chrono>
#include <mutex>
#include <pthread.h>
#include <system_error>
#include <thread>

std::atomic<netstatus> netstate{netstatus::STOP};

namespace {

constexpr int LISTEN_BACKLOG = 16;
constexpr int NOWAKE_WAIT_MS = 10;

std::atomic<int> boundport{0};
std::atomic<long> cycles{0};
// Made once, before the first thread starts, and kept for the life of the process: a wake
// from another thread can never meet a descriptor that is being closed or replaced.
std::atomic<int> wakefd{-1};
std::once_flag wakemade;
std::mutex threadlock; // guards networkthreadobject between start and stop
std::thread networkthreadobject;

// Whether some work waits that no socket event will announce: the next wait is then 0 ms,
// so no reply pays for a sleep.
bool workpending()
{
    for (const browserconn &c : browserconns)
        if (c.haswork())
            return true;
    return netchannels.haspending();
}

// The loop's next clock deadline: the earliest slot's (an idle or draining slot's end), a
// channel's (a protect the token put off) or the end of a pause of accepting; -1 when
// nothing waits on the clock.
int nextdeadlinems()
{
    int ms = slotdeadlinems();
    if (int accepting = listenerdeadlinems(); accepting >= 0 && (ms < 0 || accepting < ms))
        ms = accepting;
    if (int channel = netchannels.deadlinems(); channel >= 0 && (ms < 0 || channel < ms))
        ms = channel;
    return ms;
}

int waitms(int wake)
{
    if (workpending())
        return 0;
    int ms = nextdeadlinems();
    // Without a wake descriptor (the system refused one) only the clock can notice a stop.
    if (wake < 0 && (ms < 0 || ms > NOWAKE_WAIT_MS))
        ms = NOWAKE_WAIT_MS;
    return ms;
}

// The loop. Its rules, in one place:
// - Watched: the listeners (127.0.0.1 and [::1]) for reading, except for a short pause
//   after an accept ran out of descriptors; every busy slot for reading while its request
//   buffer has room, for errors always, and for writing only while it holds bytes it may
//   send; every channel adds its own sockets in addfds, and only there; the wake descriptor
//   always, so a stop or any other thread's request ends the wait at once.
// - A cycle, one job per phase: the channels' token work (TLS channels in index order, then
//   the local channel; new settings a channel reports reset the channels concerned and are
//   read at once, before any channel is used again), build the sets, wait, accept at most
//   one connection per listener, then every slot in index order, the local channel, the TLS
//   channels in index order. A slot hands request bytes to its channel before the channel
//   acts in the same cycle. The channels are the pool's (channelpool.h), driven in its order.
// - The wait: 0 ms with work pending (work the next cycle can do, never bytes that wait
//   for a reader); else until the earliest clock deadline (a slot's idle limit or drain's
//   end, a protect the token put off, the end of a pause of accepting); else without a
//   timeout. Nothing is polled by time: whatever the loop must act on either arrives on a
//   watched descriptor, is pending work, or signals the wake.
// - A full buffer stops reading from its source until the other side has taken bytes.
// - A failed wait drops the cycle; a failed accept is dropped and never reaches a slot.
// - Every watched socket (browser, channel, proxy) is closed through closewatched, which
//   takes it out of this cycle's sets at once: a socket created later in the cycle may get
//   the same number and must start with no readiness of its own.
void runloop(int wake, tokenlink *token)
{
    static socketset sets; // 64 entries; kept off the thread's stack
    while (netstate.load() == netstatus::RUN) {
        cycles.fetch_add(1, std::memory_order_relaxed);
        sets.clear();
        netchannels.tokenwork(token);
        addlisteners(sets);
        for (const browserconn &c : browserconns)
            c.addconnfds(sets);
        netchannels.addfds(sets);
        sets.addread(wake);
        if (sets.wait(waitms(wake)) < 0)
            continue;
        if (sets.isread(wake))
            wakeup::drain(wake);
        acceptconns(sets);
        for (browserconn &c : browserconns)
            c.handleconn(sets);
        netchannels.handlefds(sets);
    }
}

int networkthread(tokenlink *token, uint16_t port)
{
    // A name to find the thread by (the idle benchmark counts its wake-ups).
    ::pthread_setname_np(::pthread_self(), "netloop");
    int listening = openlisteners(port, LISTEN_BACKLOG);
    if (listening < 0) {
        boundport.store(-1);
        netstate.store(netstatus::ENDED); // the stop request finds the thread already gone
        return -1;
    }
    cycles.store(0);
    boundport.store(listening);
    runloop(wakefd.load(), token);
    closeallconns();
    netchannels.tokenwork(token); // the channels the slots gave back tell the token they are closed
    closelisteners();
    boundport.store(0);
    netstate.store(netstatus::ENDED);
    return 0;
}

void jointhread()
{
    std::lock_guard<std::mutex> hold(threadlock);
    if (networkthreadobject.joinable())
        networkthreadobject.join();
}

} // namespace

int startnetworkon(tokenlink *token, uint16_t port)
{
    stopnetwork(); // a loop of an earlier start (tests) is ended first
    jointhread();
    std::call_once(wakemade, [] { wakefd.store(wakeup::create()); });
    boundport.store(0);
    netstate.store(netstatus::RUN);
    std::lock_guard<std::mutex> hold(threadlock);
    try {
        networkthreadobject = std::thread([token, port] { networkthread(token, port); });
    } catch (const std::system_error &) {
        netstate.store(netstatus::ENDED); // not reported; a later stop returns at once
    }
    return 1;
}

int startnetwork(tokenlink *token)
{
    return startnetworkon(token, GATEWAY_PORT);
}

int stopnetwork()
{
    netstatus expected = netstatus::RUN;
    if (netstate.compare_exchange_strong(expected, netstatus::STOP)) {
        wakenetwork();
        while (netstate.load() != netstatus::ENDED)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // ENDED: the thread has left (or never had) its loop; STOP: it never ran.
    netstate.store(netstatus::STOP);
    jointhread();
    return 0;
}

int networkport()
{
    return boundport.load();
}

void wakenetwork()
{
    wakeup::signal(wakefd.load());
}

long networkcycles()
{
    return cycles.load(std::memory_order_relaxed);
}
