#include "common/socketset.h"

#include <cerrno>

namespace {
constexpr short EVENTS[3] = {POLLIN, POLLOUT, 0};
}

void socketset::clear()
{
    used = 0;
    counts[0] = counts[1] = counts[2] = 0;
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
        if (used == CAPACITY)
            return;
        i = used++;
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

int socketset::wait(int timeoutms)
{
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
