#include "fakereaders.h"

#include "common/pcsc.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <set>

namespace {

std::mutex lock;
std::condition_variable changed;
std::map<std::string, bool> readers; // name -> card present
bool serviceup = true;
int generation = 1; // a context is good while the service is of the generation it came from
long nextcontext = 1;
std::map<long, int> contexts; // live context -> generation
std::set<long> waiting;       // contexts inside a status wait
std::set<long> cancelled;
int version = 0; // bumped by every change of the reader list
int counted[4] = {}; // establishes, cancels, dropped cancels, -
std::function<void()> hook;

DWORD statefor(const std::string &name)
{
    auto r = readers.find(name);
    return r->second ? SCARD_STATE_PRESENT : SCARD_STATE_EMPTY;
}

bool alive(long context)
{
    auto c = contexts.find(context);
    return serviceup && c != contexts.end() && c->second == generation;
}

// Fills the event states; true when one differs from what the caller knows.
LONG look(SCARD_READERSTATE *states, DWORD count, bool &any)
{
    any = false;
    for (DWORD i = 0; i < count; ++i) {
        SCARD_READERSTATE &s = states[i];
        if (std::strcmp(s.szReader, "\\\\?PnP?\\Notification") == 0) {
            DWORD now = static_cast<DWORD>(version) << 16;
            bool differs = (s.dwCurrentState & 0xFFFF0000u) != now || s.dwCurrentState == SCARD_STATE_UNAWARE;
            s.dwEventState = now | (differs ? SCARD_STATE_CHANGED : 0);
            any = any || differs;
            continue;
        }
        if (readers.find(s.szReader) == readers.end()) {
            // A reader that went away is reported as unknown, once.
            bool differs = (s.dwCurrentState & SCARD_STATE_UNKNOWN) == 0;
            s.dwEventState = SCARD_STATE_UNKNOWN | SCARD_STATE_IGNORE | (differs ? SCARD_STATE_CHANGED : 0);
            any = any || differs;
            continue;
        }
        DWORD now = statefor(s.szReader);
        bool differs = (s.dwCurrentState & (SCARD_STATE_PRESENT | SCARD_STATE_EMPTY)) != now;
        s.dwEventState = now | (differs ? SCARD_STATE_CHANGED : 0);
        any = any || differs;
    }
    return SCARD_S_SUCCESS;
}

} // namespace

namespace fakereaders {

void reset()
{
    std::lock_guard<std::mutex> hold(lock);
    readers.clear();
    serviceup = true;
    ++generation;
    contexts.clear();
    waiting.clear();
    cancelled.clear();
    version = 0;
    std::memset(counted, 0, sizeof counted);
    hook = nullptr;
}

void setreader(const std::string &name, bool card)
{
    std::lock_guard<std::mutex> hold(lock);
    if (readers.find(name) == readers.end())
        ++version;
    readers[name] = card;
    changed.notify_all();
}

void removereader(const std::string &name)
{
    std::lock_guard<std::mutex> hold(lock);
    readers.erase(name);
    ++version;
    changed.notify_all();
}

void setservice(bool up)
{
    std::lock_guard<std::mutex> hold(lock);
    if (up && !serviceup)
        ++generation;
    serviceup = up;
    changed.notify_all();
}

int establishes()
{
    std::lock_guard<std::mutex> hold(lock);
    return counted[0];
}

int opencontexts()
{
    std::lock_guard<std::mutex> hold(lock);
    return static_cast<int>(contexts.size());
}

int cancels()
{
    std::lock_guard<std::mutex> hold(lock);
    return counted[1];
}

int droppedcancels()
{
    std::lock_guard<std::mutex> hold(lock);
    return counted[2];
}

void betweenwaits(std::function<void()> h)
{
    std::lock_guard<std::mutex> hold(lock);
    hook = std::move(h);
}

} // namespace fakereaders

extern "C" {

LONG SCardEstablishContext(DWORD, LPCVOID, LPCVOID, LPSCARDCONTEXT context)
{
    std::lock_guard<std::mutex> hold(lock);
    if (!serviceup)
        return SCARD_E_NO_SERVICE;
    *context = nextcontext++;
    contexts[*context] = generation;
    ++counted[0];
    return SCARD_S_SUCCESS;
}

LONG SCardReleaseContext(SCARDCONTEXT context)
{
    std::lock_guard<std::mutex> hold(lock);
    contexts.erase(context);
    return SCARD_S_SUCCESS;
}

LONG SCardListReaders(SCARDCONTEXT context, LPCSTR, LPSTR out, LPDWORD length)
{
    std::unique_lock<std::mutex> hold(lock);
    if (hook) {
        auto h = hook;
        hold.unlock();
        h();
        hold.lock();
    }
    if (!alive(context))
        return SCARD_E_NO_SERVICE;
    if (readers.empty())
        return SCARD_E_NO_READERS_AVAILABLE;
    std::string multi;
    for (auto &r : readers)
        multi += r.first + '\0';
    multi += '\0';
    if (out == nullptr || *length < multi.size()) {
        *length = static_cast<DWORD>(multi.size());
        return out == nullptr ? SCARD_S_SUCCESS : SCARD_E_INSUFFICIENT_BUFFER;
    }
    std::memcpy(out, multi.data(), multi.size());
    *length = static_cast<DWORD>(multi.size());
    return SCARD_S_SUCCESS;
}

LONG SCardCancel(SCARDCONTEXT context)
{
    std::lock_guard<std::mutex> hold(lock);
    ++counted[1];
    if (waiting.count(context) == 0) {
        ++counted[2];
        return SCARD_S_SUCCESS;
    }
    cancelled.insert(context);
    changed.notify_all();
    return SCARD_S_SUCCESS;
}

LONG SCardGetStatusChange(SCARDCONTEXT context, DWORD timeout, SCARD_READERSTATE *states, DWORD count)
{
    std::unique_lock<std::mutex> hold(lock);
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout);
    waiting.insert(context);
    LONG rc = SCARD_E_TIMEOUT;
    for (;;) {
        if (!alive(context)) {
            rc = SCARD_E_NO_SERVICE;
            break;
        }
        if (cancelled.erase(context) > 0) {
            rc = SCARD_E_CANCELLED;
            break;
        }
        bool any = false;
        rc = look(states, count, any);
        if (rc != SCARD_S_SUCCESS || any)
            break;
        rc = SCARD_E_TIMEOUT;
        if (timeout == INFINITE)
            changed.wait(hold);
        else if (changed.wait_until(hold, until) == std::cv_status::timeout)
            break;
    }
    waiting.erase(context);
    return rc;
}

} // extern "C"
