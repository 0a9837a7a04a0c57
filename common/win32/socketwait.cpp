#include "common/win32/winsocket.h"

#include "common/socketset.h"

#include <windows.h>

static_assert(FD_SETSIZE >= socketset::CAPACITY, "an fd_set must hold a whole socket set");

namespace {

enum { READSET, WRITESET, EXCEPTSET };

// One select over the entries not marked dead; false when select itself failed.
// Every watched socket goes into the exception set whatever was asked: a failed
// non-blocking connect shows there and nowhere else (not in the write set, as on Linux).
bool selectonce(socketset::entry *entries, int used, const bool *dead, fd_set (&sets)[3], timeval *limit)
{
    for (fd_set &set : sets)
        FD_ZERO(&set);
    for (int i = 0; i < used; ++i) {
        if (dead[i])
            continue;
        SOCKET s = winsocket::handle(entries[i].fd);
        if (entries[i].member & 1)
            FD_SET(s, &sets[READSET]);
        if (entries[i].member & 2)
            FD_SET(s, &sets[WRITESET]);
        FD_SET(s, &sets[EXCEPTSET]);
    }
    return ::select(0, &sets[READSET], &sets[WRITESET], &sets[EXCEPTSET], limit) != SOCKET_ERROR;
}

bool issocket(int fd)
{
    int type = 0;
    int len = sizeof type;
    return ::getsockopt(winsocket::handle(fd), SOL_SOCKET, SO_TYPE, reinterpret_cast<char *>(&type), &len) == 0;
}

} // namespace

int socketwait(socketset::entry *entries, int used, int timeoutms)
{
    // Entries without a socket (fd -1, or nothing asked) are not waited on and end empty.
    bool dead[socketset::CAPACITY] = {};
    int watched = 0;
    for (int i = 0; i < used; ++i) {
        dead[i] = entries[i].fd < 0 || entries[i].member == 0;
        watched += dead[i] ? 0 : 1;
    }
    if (watched == 0) {
        // Windows' select refuses empty sets; the wait still lasts its time.
        for (int i = 0; i < used; ++i)
            entries[i].member = 0;
        ::Sleep(timeoutms < 0 ? INFINITE : static_cast<DWORD>(timeoutms));
        return 0;
    }
    timeval limit{timeoutms / 1000, (timeoutms % 1000) * 1000};
    fd_set sets[3];
    // A handle that is no socket (closed without closewatched) makes the whole select fail,
    // where poll marks that one descriptor invalid and reports the rest. Each such entry
    // is reported in every set it asked for, as poll's POLLNVAL is, and the rest are asked
    // again at once, so one stale entry cannot end every cycle of a loop in a failure.
    bool invalid[socketset::CAPACITY] = {};
    int invalids = 0;
    if (!selectonce(entries, used, dead, sets, timeoutms < 0 ? nullptr : &limit)) {
        if (::WSAGetLastError() != WSAENOTSOCK)
            return -1;
        for (int i = 0; i < used; ++i)
            if (!dead[i] && !issocket(entries[i].fd)) {
                invalid[i] = dead[i] = true;
                ++invalids;
            }
        if (invalids == 0)
            return -1;
        for (fd_set &set : sets)
            FD_ZERO(&set);
        timeval now{0, 0};
        if (invalids < watched && !selectonce(entries, used, dead, sets, &now))
            return -1;
    }
    int ready = 0;
    for (int i = 0; i < used; ++i) {
        const unsigned char wanted = entries[i].member;
        unsigned char now = 0;
        if (invalid[i]) {
            now = wanted;
        } else if (!dead[i]) {
            SOCKET s = winsocket::handle(entries[i].fd);
            // An error (the exception set: a failed connect) counts as readable and
            // writable too, so a recv or send reports it, as poll's POLLERR does on Linux.
            // A reset or a hang-up is readable already.
            const bool error = FD_ISSET(s, &sets[EXCEPTSET]) != 0;
            if ((wanted & 1) && (error || FD_ISSET(s, &sets[READSET])))
                now |= 1;
            if ((wanted & 2) && (error || FD_ISSET(s, &sets[WRITESET])))
                now |= 2;
            if ((wanted & 4) && error)
                now |= 4;
        }
        entries[i].member = now;
        ready += now != 0 ? 1 : 0;
    }
    return ready;
}
