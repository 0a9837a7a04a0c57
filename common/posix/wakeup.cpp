#include "common/wakeup.h"

#include <cerrno>
#include <cstdint>
#include <sys/eventfd.h>
#include <unistd.h>

namespace wakeup {

int create()
{
    return ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

void signal(int fd)
{
    if (fd < 0)
        return;
    const uint64_t one = 1;
    // EAGAIN only when the counter is at its ceiling: the descriptor is readable already.
    while (::write(fd, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

void drain(int fd)
{
    if (fd < 0)
        return;
    uint64_t count = 0;
    // One read takes the whole counter.
    while (::read(fd, &count, sizeof count) < 0 && errno == EINTR) {
    }
}

} // namespace wakeup
