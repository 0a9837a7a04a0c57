#include "gateway/token/readerwatcher.h"

#include "common/pcsc.h"
#include "gateway/token/pcscanswers.h"
#include "gateway/token/readergrace.h"
#include "gateway/token/readerlist.h"

#include <chrono>
#include <cstring>

namespace {

// pcsc-lite serves at most 16 readers; one more entry for the notification reader.
constexpr int WATCH_READERS = 16;
const char PNP_READER[] = "\\\\?PnP?\\Notification";
// A stop cancels the wait again this often until the thread has ended: a cancel that came
// between two waits was dropped, and the next one finds the wait.
constexpr int RECANCEL_MS = 50;

struct readerset {
    SCARD_READERSTATE states[WATCH_READERS + 1];
    // The state last learnt of each entry, kept here and handed to every wait: Wine 10's
    // WinSCard passes the caller's current state on as "unaware" and hands back 0 in its
    // place, so what the entries say after a wait cannot be taken as what was known.
    DWORD known[WATCH_READERS + 1] = {};
    char names[WATCH_READERS][256];
    int count = 1; // entry 0 is the notification reader
};

bool cardpresent(DWORD state)
{
    return (state & SCARD_STATE_PRESENT) != 0;
}

bool readergone(DWORD state)
{
    return (state & (SCARD_STATE_UNKNOWN | SCARD_STATE_IGNORE | SCARD_STATE_UNAVAILABLE)) != 0;
}

int64_t nowms()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Lists the readers again, keeping the last known state of every reader that is still
// there; a known reader that has gone is an absence.
void relist(SCARDCONTEXT context, readerset &set, readergrace &grace)
{
    readerlist list;
    list.fetch(static_cast<intptr_t>(context)); // a failed listing is an empty one

    readerset old = set;
    set.count = 1;
    std::size_t at = 0;
    while (set.count <= WATCH_READERS) {
        const char *name = list.next(at);
        if (name == nullptr)
            break;
        int slot = set.count - 1;
        std::strncpy(set.names[slot], name, sizeof set.names[slot] - 1);
        set.names[slot][sizeof set.names[slot] - 1] = 0;
        SCARD_READERSTATE &entry = set.states[set.count];
        entry = SCARD_READERSTATE{};
        entry.szReader = set.names[slot];
        set.known[set.count] = SCARD_STATE_UNAWARE;
        for (int i = 1; i < old.count; ++i)
            if (std::strcmp(old.names[i - 1], set.names[slot]) == 0)
                set.known[set.count] = old.known[i];
        ++set.count;
    }

    for (int i = 1; i < old.count; ++i) {
        bool still = false;
        for (int j = 1; j < set.count; ++j)
            still = still || std::strcmp(old.names[i - 1], set.names[j - 1]) == 0;
        if (!still)
            grace.absent(old.names[i - 1], nowms());
    }
}

} // namespace

readerwatcher::readerwatcher(std::function<void()> onremoval, watchtimes times)
    : removed(std::move(onremoval)), limits(times)
{
}

readerwatcher::~readerwatcher()
{
    stop();
}

void readerwatcher::start()
{
    if (worker.joinable())
        return;
    {
        std::lock_guard<std::mutex> hold(lock);
        stoprequested = false;
        ended = false;
    }
    worker = std::thread([this] {
        run();
        finished();
    });
}

void readerwatcher::stop()
{
    {
        std::unique_lock<std::mutex> hold(lock);
        stoprequested = true;
        wake.notify_all();
        while (!ended) {
            if (hascontext)
                SCardCancel(static_cast<SCARDCONTEXT>(context));
            wake.wait_for(hold, std::chrono::milliseconds(RECANCEL_MS), [this] { return ended; });
        }
    }
    if (worker.joinable())
        worker.join();
}

void readerwatcher::finished()
{
    {
        std::lock_guard<std::mutex> hold(lock);
        ended = true;
    }
    wake.notify_all();
}

bool readerwatcher::stopping()
{
    std::lock_guard<std::mutex> hold(lock);
    return stoprequested;
}

bool readerwatcher::pause(int ms)
{
    std::unique_lock<std::mutex> hold(lock);
    return !wake.wait_for(hold, std::chrono::milliseconds(ms), [this] { return stoprequested; });
}

void readerwatcher::report(readergrace &grace)
{
    if (grace.due(nowms()))
        removed();
}

void readerwatcher::run()
{
    readergrace grace(limits.glitch, limits.restart);
    while (!stopping()) {
        SCARDCONTEXT ctx = 0;
        if (SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &ctx) != SCARD_S_SUCCESS) {
            // pcscd is away: a restart that takes too long is the token gone as well.
            report(grace);
            if (!pause(limits.retry))
                break;
            continue;
        }
        {
            std::lock_guard<std::mutex> hold(lock);
            if (stoprequested) {
                SCardReleaseContext(ctx);
                break;
            }
            context = static_cast<intptr_t>(ctx);
            hascontext = true;
        }
        bool lost = watch(static_cast<intptr_t>(ctx), grace);
        {
            std::lock_guard<std::mutex> hold(lock);
            hascontext = false;
        }
        SCardReleaseContext(ctx);
        // Losing the service loses every reader with it, but only for a moment when pcscd is
        // restarted: the token has gone only if it is not back in time.
        if (lost) {
            grace.servicelost(nowms());
            if (!pause(limits.retry))
                break;
        }
    }
}

bool readerwatcher::watch(intptr_t handle, readergrace &grace)
{
    auto ctx = static_cast<SCARDCONTEXT>(handle);
    readerset set;
    set.states[0] = SCARD_READERSTATE{};
    set.states[0].szReader = PNP_READER;
    set.known[0] = SCARD_STATE_UNAWARE;
    relist(ctx, set, grace);

    // Checked before every wait; a stop that comes after the check cancels the wait itself.
    while (!stopping()) {
        report(grace);
        const int64_t due = grace.untilnext(nowms());
        const DWORD timeout = static_cast<DWORD>(due >= 0 && due < limits.wait ? due : limits.wait);
        for (int i = 0; i < set.count; ++i)
            set.states[i].dwCurrentState = set.known[i];
        LONG rc = SCardGetStatusChange(ctx, timeout, set.states, static_cast<DWORD>(set.count));
        if (rc == SCARD_E_CANCELLED || rc == SCARD_E_TIMEOUT)
            continue;
        if (rc == SCARD_E_UNKNOWN_READER) {
            // A reader went between the listing and the wait.
            relist(ctx, set, grace);
            continue;
        }
        // The service went away or forgot the context (a pcscd restart); any other failure
        // leaves the context as useless: a new one either way, whatever the table would
        // repair for a card handle, which the watcher does not hold.
        if (pcscactionfor(rc) != pcscaction::DONE)
            return true;

        const int64_t now = nowms();
        bool changed = false;
        for (int i = 1; i < set.count; ++i) {
            DWORD was = set.known[i], state = set.states[i].dwEventState;
            changed = changed || (state & ~SCARD_STATE_CHANGED) != was;
            if (was != SCARD_STATE_UNAWARE && cardpresent(was) && (!cardpresent(state) || readergone(state)))
                grace.absent(set.names[i - 1], now);
            if (was != SCARD_STATE_UNAWARE && !readergone(was) && readergone(state))
                grace.absent(set.names[i - 1], now);
            grace.seen(set.names[i - 1], cardpresent(state) && !readergone(state));
            set.known[i] = state & ~SCARD_STATE_CHANGED;
        }
        DWORD pnp = set.states[0].dwEventState & ~SCARD_STATE_CHANGED;
        bool pnpchanged = (set.states[0].dwEventState & SCARD_STATE_CHANGED) != 0 || pnp != set.known[0];
        set.known[0] = pnp;
        if (pnpchanged)
            relist(ctx, set, grace);
        // A wait that came back with nothing new did not wait at all (Wine 10's WinSCard
        // never does): the watcher then looks again after a pause instead of spinning.
        else if (!changed && !pause(limits.retry))
            break;
    }
    return false;
}
