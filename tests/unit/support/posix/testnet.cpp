#include "testnet.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace testnet {

namespace {

thread_local int lastfailure = 0;

int failed()
{
    lastfailure = errno;
    return -1;
}

int connectaddress(const sockaddr *sa, socklen_t len, int timeoutms)
{
    int fd = ::socket(sa->sa_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return failed();
    int rc;
    do {
        rc = ::connect(fd, sa, len);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        failed();
        ::close(fd);
        return -1;
    }
    setreceivelimit(fd, timeoutms);
    return fd;
}

} // namespace

int listenloopback(uint16_t &port, int backlog)
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = netio::loopback();
    socklen_t sl = sizeof sa;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&sa), sl) != 0 || ::listen(fd, backlog) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&sa), &sl) != 0) {
        netio::closefd(fd);
        return -1;
    }
    port = ntohs(sa.sin_port);
    return fd;
}

int acceptwithin(int listener, int timeoutms)
{
    if (!readablewithin(listener, timeoutms))
        return -1;
    int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0)
        setreceivelimit(fd, 5000);
    return fd;
}

int connectloopback(uint16_t port, int timeoutms)
{
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = netio::loopback();
    return connectaddress(reinterpret_cast<sockaddr *>(&sa), sizeof sa, timeoutms);
}

int connectloopback6(uint16_t port, int timeoutms)
{
    sockaddr_in6 sa{};
    sa.sin6_family = AF_INET6;
    sa.sin6_port = htons(port);
    sa.sin6_addr = in6addr_loopback;
    return connectaddress(reinterpret_cast<sockaddr *>(&sa), sizeof sa, timeoutms);
}

int connectto(uint32_t addr, uint16_t port)
{
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = addr;
    return connectaddress(reinterpret_cast<sockaddr *>(&sa), sizeof sa, 5000);
}

void setreceivelimit(int fd, int timeoutms)
{
    timeval tv{timeoutms / 1000, (timeoutms % 1000) * 1000};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}

netio::iosize receive(int fd, void *buffer, std::size_t len)
{
    for (;;) {
        ssize_t r = ::recv(fd, buffer, len, 0);
        if (r >= 0)
            return r;
        if (errno != EINTR)
            return failed();
    }
}

bool lastreset()
{
    return lastfailure == ECONNRESET;
}

bool lastrefused()
{
    return lastfailure == ECONNREFUSED;
}

int resetcode()
{
    return ECONNRESET;
}

void resetclose(int &fd)
{
    linger hard{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    netio::closefd(fd);
}

bool readablewithin(int fd, int timeoutms)
{
    pollfd p{fd, POLLIN, 0};
    int r;
    do {
        r = ::poll(&p, 1, timeoutms);
    } while (r < 0 && errno == EINTR);
    return r == 1;
}

bool streampair(int pair[2])
{
    return ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, pair) == 0;
}

uint32_t otherloopback()
{
    return htonl(0x7F000002);
}

} // namespace testnet
