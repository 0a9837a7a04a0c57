#include "common/win32/winsocket.h"

#include "common/wakeup.h"

// Windows has no eventfd, and the loop's select takes only sockets: the wake-up is a UDP
// socket on 127.0.0.1 connected to itself. A signal is one datagram; the socket is readable
// while one waits.

namespace wakeup {

int create()
{
    int fd = winsocket::create(AF_INET, SOCK_DGRAM, IPPROTO_UDP, false);
    if (fd < 0)
        return -1;
    sockaddr_in self{};
    self.sin_family = AF_INET;
    self.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int len = sizeof self;
    SOCKET s = winsocket::handle(fd);
    if (::bind(s, reinterpret_cast<sockaddr *>(&self), sizeof self) != 0 ||
        ::getsockname(s, reinterpret_cast<sockaddr *>(&self), &len) != 0 ||
        ::connect(s, reinterpret_cast<sockaddr *>(&self), sizeof self) != 0) {
        ::closesocket(s);
        return -1;
    }
    return fd;
}

void signal(int fd)
{
    if (fd < 0)
        return;
    const char one = 1;
    // A full buffer (WSAEWOULDBLOCK) holds signals already: the socket is readable.
    ::send(winsocket::handle(fd), &one, 1, 0);
}

void drain(int fd)
{
    if (fd < 0)
        return;
    // One datagram per signal. A receive buffer holds a bounded number of them, so the
    // loop ends at WSAEWOULDBLOCK; the cap only keeps a thread that signals without pause
    // from holding the loop here (its later signals wake the next wait instead).
    char datagram[16];
    for (int taken = 0; taken < 4096; ++taken)
        if (::recv(winsocket::handle(fd), datagram, sizeof datagram, 0) < 0)
            return;
}

} // namespace wakeup
