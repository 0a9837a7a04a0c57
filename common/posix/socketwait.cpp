#include "common/socketset.h"

#include <poll.h>

int socketwait(socketset::entry *entries, int used, int timeoutms)
{
    // Built on the stack each wait: 64 entries, the set's own ceiling.
    pollfd fds[socketset::CAPACITY];
    for (int i = 0; i < used; ++i) {
        short events = 0;
        if (entries[i].member & 1)
            events |= POLLIN;
        if (entries[i].member & 2)
            events |= POLLOUT;
        fds[i] = {entries[i].fd, events, 0}; // poll() skips negative descriptors
    }
    int ready = ::poll(fds, static_cast<nfds_t>(used), timeoutms);
    if (ready < 0)
        return -1;
    for (int i = 0; i < used; ++i) {
        const short r = fds[i].revents;
        const unsigned char wanted = entries[i].member;
        unsigned char now = 0;
        if ((wanted & 1) && (r & (POLLIN | POLLHUP | POLLERR | POLLNVAL)))
            now |= 1;
        if ((wanted & 2) && (r & (POLLOUT | POLLHUP | POLLERR | POLLNVAL)))
            now |= 2;
        if ((wanted & 4) && (r & (POLLERR | POLLNVAL)))
            now |= 4;
        entries[i].member = now;
    }
    return ready;
}
