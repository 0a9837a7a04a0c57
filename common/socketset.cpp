#include "common/socketset.h"

#include <cerrno>
#include <unistd.h>

namespace {
constexpr short EVENTS[3] = {POLLIN, POLLOUT, 0};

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
        if (fds[i].fd == fd)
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
        fds[i] = {fd, 0, 0};
        member[i] = 0;
    }
    unsigned char bit = static_cast<unsigned char>(1u << set);
    if (member[i] & bit)
        return;
    member[i] |= bit;
    fds[i].events |= EVENTS[set];
    ++counts[set];
}

void socketset::drop(int entry)
{
    for (int k = 0; k < 3; ++k)
        counts[k] -= (member[entry] >> k) & 1;
    member[entry] = 0;
    fds[entry] = {-1, 0, 0}; // poll() skips negative descriptors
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
    int ready = ::poll(fds, static_cast<nfds_t>(used), timeoutms);
    if (ready < 0)
        return -1;
    counts[0] = counts[1] = counts[2] = 0;
    for (int i = 0; i < used; ++i) {
        short r = fds[i].revents;
        unsigned char now = 0;
        if ((member[i] & 1) && (r & (POLLIN | POLLHUP | POLLERR | POLLNVAL)))
            now |= 1;
        if ((member[i] & 2) && (r & (POLLOUT | POLLHUP | POLLERR | POLLNVAL)))
            now |= 2;
        if ((member[i] & 4) && (r & (POLLERR | POLLNVAL)))
            now |= 4;
        member[i] = now;
        for (int k = 0; k < 3; ++k)
            counts[k] += (now >> k) & 1;
    }
    return ready;
}

bool socketset::has(int fd, kind set) const
{
    if (fd < 0)
        return false;
    int i = find(fd);
    return i >= 0 && (member[i] & (1u << set)) != 0;
}

void closewatched(int &fd)
{
    if (fd < 0)
        return;
    if (current != nullptr)
        current->forget(fd);
    ::close(fd);
    fd = -1;
}
