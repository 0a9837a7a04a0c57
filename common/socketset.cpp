#include "common/socketset.h"

#include "common/netio.h"

namespace {
// The set this thread built or waited on last: the one whose results a close must not
// leave behind. One loop per thread, so one current set per thread.
thread_local socketset *current = nullptr;
} // namespace

socketset::~socketset()
{
    if (current == this)
        current = nullptr;
}

void socketset::clear()
{
    used = 0;
    counts[0] = counts[1] = counts[2] = 0;
    current = this;
}

int socketset::find(int fd) const
{
    for (int i = 0; i < used; ++i)
        if (entries[i].fd == fd)
            return i;
    return -1;
}

void socketset::add(int fd, kind set)
{
    if (fd < 0 || counts[set] >= CAPACITY)
        return;
    int i = find(fd);
    if (i < 0) {
        i = find(-1); // an entry a forgotten socket left behind
        if (i < 0) {
            if (used == CAPACITY)
                return;
            i = used++;
        }
        entries[i] = {fd, 0};
    }
    unsigned char bit = static_cast<unsigned char>(1u << set);
    if (entries[i].member & bit)
        return;
    entries[i].member |= bit;
    ++counts[set];
}

void socketset::drop(int at)
{
    for (int k = 0; k < 3; ++k)
        counts[k] -= (entries[at].member >> k) & 1;
    entries[at] = {-1, 0}; // the wait skips it
}

void socketset::forget(int fd)
{
    if (fd < 0)
        return;
    if (int i = find(fd); i >= 0)
        drop(i);
}

int socketset::wait(int timeoutms)
{
    current = this;
    int ready = socketwait(entries, used, timeoutms);
    if (ready < 0)
        return -1;
    counts[0] = counts[1] = counts[2] = 0;
    for (int i = 0; i < used; ++i)
        for (int k = 0; k < 3; ++k)
            counts[k] += (entries[i].member >> k) & 1;
    return ready;
}

bool socketset::has(int fd, kind set) const
{
    if (fd < 0)
        return false;
    int i = find(fd);
    return i >= 0 && (entries[i].member & (1u << set)) != 0;
}

void closewatched(int &fd)
{
    if (fd < 0)
        return;
    if (current != nullptr)
        current->forget(fd);
    netio::closefd(fd);
}
