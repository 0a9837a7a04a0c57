#include "testnet.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <climits>

namespace testnet {

namespace {

thread_local int lastfailure = 0;

int failed()
{
    lastfailure = WSAGetLastError();
    return -1;
}

// Sockets are ints in the shared code; a handle that does not fit is refused.
int asint(SOCKET s)
{
    if (s == INVALID_SOCKET)
        return failed();
    if (s > static_cast<SOCKET>(INT_MAX)) {
        ::closesocket(s);
        return -1;
    }
    return static_cast<int>(s);
}

SOCKET ofint(int fd)
{
    return static_cast<SOCKET>(fd);
}

SOCKET newsocket(int family)
{
    return ::WSASocketW(family, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
}

int connectaddress(const sockaddr *sa, int len, int timeoutms)
{
    netio::startup();
    int fd = asint(newsocket(sa->sa_family));
    if (fd < 0)
        return -1;
    if (::connect(ofint(fd), sa, len) != 0) {
        failed();
        netio::closefd(fd);
        return -1;
    }
    setreceivelimit(fd, timeoutms);
    return fd;
}

} // namespace

int listenloopback(uint16_t &port, int backlog)
{
    netio::startup();
    int fd = asint(newsocket(AF_INET));
    if (fd < 0)
        return -1;
    BOOL one = TRUE;
    ::setsockopt(ofint(fd), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char *>(&one), sizeof one);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = netio::loopback();
    int sl = sizeof sa;
    if (::bind(ofint(fd), reinterpret_cast<sockaddr *>(&sa), sl) != 0 || ::listen(ofint(fd), backlog) != 0 ||
        ::getsockname(ofint(fd), reinterpret_cast<sockaddr *>(&sa), &sl) != 0) {
        failed();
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
    int fd = asint(::accept(ofint(listener), nullptr, nullptr));
    if (fd < 0)
        return -1;
    ::SetHandleInformation(reinterpret_cast<HANDLE>(ofint(fd)), HANDLE_FLAG_INHERIT, 0);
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
    // Windows reads a DWORD of milliseconds here, not a timeval.
    DWORD ms = static_cast<DWORD>(timeoutms);
    ::setsockopt(ofint(fd), SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char *>(&ms), sizeof ms);
}

netio::iosize receive(int fd, void *buffer, std::size_t len)
{
    int want = len > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(len);
    int r = ::recv(ofint(fd), static_cast<char *>(buffer), want, 0);
    if (r == SOCKET_ERROR)
        return failed();
    return r;
}

bool lastreset()
{
    return lastfailure == WSAECONNRESET || lastfailure == WSAECONNABORTED;
}

bool lastrefused()
{
    return lastfailure == WSAECONNREFUSED;
}

int resetcode()
{
    return WSAECONNRESET;
}

void resetclose(int &fd)
{
    if (fd < 0)
        return;
    linger hard{1, 0};
    ::setsockopt(ofint(fd), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char *>(&hard), sizeof hard);
    netio::closefd(fd);
}

bool readablewithin(int fd, int timeoutms)
{
    fd_set r, e;
    FD_ZERO(&r);
    FD_ZERO(&e);
    FD_SET(ofint(fd), &r);
    FD_SET(ofint(fd), &e);
    timeval tv{timeoutms / 1000, (timeoutms % 1000) * 1000};
    return ::select(0, &r, nullptr, &e, &tv) > 0;
}

bool streampair(int pair[2])
{
    uint16_t port = 0;
    int listener = listenloopback(port, 1);
    if (listener < 0)
        return false;
    pair[0] = connectloopback(port, 5000);
    pair[1] = pair[0] >= 0 ? acceptwithin(listener, 5000) : -1;
    netio::closefd(listener);
    if (pair[1] < 0 || !netio::setnonblocking(pair[0]) || !netio::setnonblocking(pair[1])) {
        netio::closefd(pair[0]);
        netio::closefd(pair[1]);
        return false;
    }
    // Small pieces go out at once, as they do on a Unix socket pair.
    netio::setnodelay(pair[0]);
    netio::setnodelay(pair[1]);
    return true;
}

uint32_t otherloopback()
{
    return htonl(0x7F000002);
}

} // namespace testnet
