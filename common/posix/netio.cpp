#include "common/netio.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace netio {

namespace {

// Every failure here is errno's; it is read where the failure happened, before anything else
// can change errno, and kept per thread.
thread_local int lasterrno = 0;

// Records errno of the call that just failed; returns r for a tail call.
template <typename T> T failed(T r)
{
    lasterrno = errno;
    return r;
}
sockaddr_in makeaddr(uint32_t addr, uint16_t port)
{
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = addr;
    return sa;
}
} // namespace

int listentcp(uint32_t addr, uint16_t port, int backlog)
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd < 0)
        return failed(-1);
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in sa = makeaddr(addr, port);
    if (::bind(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0 || ::listen(fd, backlog) != 0) {
        lasterrno = errno;
        ::close(fd);
        return -1;
    }
    return fd;
}

int listentcp6loopback(uint16_t port, int backlog)
{
    int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd < 0)
        return failed(-1);
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in6 sa{};
    sa.sin6_family = AF_INET6;
    sa.sin6_port = htons(port);
    sa.sin6_addr = in6addr_loopback;
    if (::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one) != 0 ||
        ::bind(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0 || ::listen(fd, backlog) != 0) {
        lasterrno = errno;
        ::close(fd);
        return -1;
    }
    return fd;
}

int acceptnb(int listener)
{
    for (;;) {
        int fd = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd >= 0)
            return fd;
        if (errno != EINTR)
            return failed(-1);
    }
}

int connectnb(uint32_t addr, uint16_t port)
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd < 0)
        return failed(-1);
    sockaddr_in sa = makeaddr(addr, port);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0 && errno != EINPROGRESS && errno != EINTR) {
        lasterrno = errno;
        ::close(fd);
        return -1;
    }
    return fd;
}

int socketerror(int fd)
{
    int err = 0;
    socklen_t len = sizeof err;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0)
        return errno;
    return err;
}

int connectblocking(uint32_t addr, uint16_t port)
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd < 0)
        return failed(-1);
    sockaddr_in sa = makeaddr(addr, port);
    int rc;
    do {
        rc = ::connect(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        lasterrno = errno;
        ::close(fd);
        return -1;
    }
    return fd;
}

iosize sendsome(int fd, const void *data, size_t len)
{
    for (;;) {
        ssize_t n = ::send(fd, data, len, MSG_NOSIGNAL);
        if (n >= 0)
            return n;
        if (errno == EINTR)
            continue;
        lasterrno = errno;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return 0;
        return -1;
    }
}

iosize recvsome(int fd, void *data, size_t len)
{
    for (;;) {
        ssize_t n = ::recv(fd, data, len, 0);
        if (n >= 0)
            return n;
        if (errno == EINTR)
            continue;
        lasterrno = errno;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return -2;
        return -1;
    }
}

iosize sendonce(int fd, const void *data, size_t len)
{
    ssize_t n;
    do {
        n = ::send(fd, data, len, MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    return n < 0 ? failed(-1) : n;
}

iosize recvonce(int fd, void *data, size_t len)
{
    ssize_t n;
    do {
        n = ::recv(fd, data, len, 0);
    } while (n < 0 && errno == EINTR);
    return n < 0 ? failed(-1) : n;
}

bool sendall(int fd, const void *data, size_t len)
{
    auto p = static_cast<const char *>(data);
    while (len > 0) {
        ssize_t n = ::send(fd, p, len, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            lasterrno = errno;
        if (n <= 0)
            return false;
        p += n;
        len -= static_cast<size_t>(n);
    }
    return true;
}

bool resolveipv4(const char *host, uint32_t &addr)
{
    if (host == nullptr || host[0] == 0)
        return false;
    int code = 0;
    return resolveipv4(host, addr, code) == resolved::RESOLVED;
}

resolved resolveipv4(const char *host, uint32_t &addr, int &code)
{
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    code = ::getaddrinfo(host, nullptr, &hints, &found);
    if (code != 0 || found == nullptr) {
        if (found != nullptr)
            ::freeaddrinfo(found);
        return code == EAI_NONAME ? resolved::NOHOST : code == EAI_NODATA ? resolved::NODATA : resolved::FAILED;
    }
    addr = reinterpret_cast<sockaddr_in *>(found->ai_addr)->sin_addr.s_addr;
    ::freeaddrinfo(found);
    return resolved::RESOLVED;
}

bool parseipv4(const char *text, uint32_t &addr)
{
    in_addr parsed{};
    if (text == nullptr || ::inet_pton(AF_INET, text, &parsed) != 1)
        return false;
    addr = parsed.s_addr;
    return true;
}

bool setnonblocking(int fd)
{
    int flags = ::fcntl(fd, F_GETFL, 0);
    return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

void setnodelay(int fd)
{
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

void shutdownsend(int fd)
{
    if (fd >= 0)
        ::shutdown(fd, SHUT_WR);
}

bool hasunread(int fd)
{
    int n = 0;
    return ::ioctl(fd, FIONREAD, &n) != 0 || n > 0;
}

int localport(int fd)
{
    sockaddr_in6 sa{}; // large enough for either family; the port sits at the same place
    socklen_t len = sizeof sa;
    if (fd < 0 || ::getsockname(fd, reinterpret_cast<sockaddr *>(&sa), &len) != 0)
        return -1;
    return ntohs(sa.sin6_port);
}

void setidletimeout(int fd, int seconds)
{
    timeval limit{};
    limit.tv_sec = seconds;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}

void closefd(int &fd)
{
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

neterror lasterror()
{
    switch (lasterrno) {
    case 0:
        return neterror::NONE;
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
    case EINPROGRESS:
        return neterror::WOULDBLOCK;
    case EADDRINUSE:
        return neterror::ADDRINUSE;
    case EAFNOSUPPORT:
    case EADDRNOTAVAIL:
        return neterror::NOADDRESS;
    case EMFILE:
    case ENFILE:
    case ENOBUFS:
    case ENOMEM:
        return neterror::NORESOURCES;
    case EMSGSIZE:
        return neterror::MESSAGESIZE;
    default:
        return neterror::OTHER;
    }
}

int lastcode()
{
    return lasterrno;
}

int codeof(neterror error)
{
    switch (error) {
    case neterror::NONE:
        return 0;
    case neterror::WOULDBLOCK:
        return EAGAIN;
    case neterror::ADDRINUSE:
        return EADDRINUSE;
    case neterror::NOADDRESS:
        return EADDRNOTAVAIL;
    case neterror::NORESOURCES:
        return ENOBUFS;
    case neterror::MESSAGESIZE:
        return EMSGSIZE;
    case neterror::OTHER:
        break;
    }
    return EIO;
}

bool startup()
{
    return true; // the system's sockets need no start
}

uint32_t loopback()
{
    return htonl(INADDR_LOOPBACK);
}

} // namespace netio
