#include "common/win32/winsocket.h"

#include "common/netio.h"

#include <climits>
#include <windows.h>

using winsocket::handle;

namespace netio {

namespace {

// Every failure here is Winsock's (WSAGetLastError(), never errno: Winsock leaves errno
// alone). It is read where the failure happened and kept per thread, with whether bind
// failed: there WSAEACCES means that the address is held exclusively.
thread_local int lasterr = 0;
thread_local bool lastwasbind = false;

// Records the failure of the Winsock call that just failed; returns r for a tail call.
template <typename T> T failed(T r, bool bind = false)
{
    lasterr = ::WSAGetLastError();
    lastwasbind = bind;
    return r;
}

// Closes a socket whose set-up failed, keeping the failure that made it fail.
int abandon(int fd, bool bind = false)
{
    failed(0, bind);
    ::closesocket(handle(fd));
    return -1;
}

sockaddr_in makeaddr(uint32_t addr, uint16_t port)
{
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = addr;
    return sa;
}

// Without it another program could bind the same address with SO_REUSEADDR and take the
// gateway's connections (on Windows SO_REUSEADDR steals a port that is in use). Windows'
// plain bind already takes a port whose old connections sit in TIME_WAIT, which is what
// SO_REUSEADDR is for on Linux; a connection an earlier exclusive listener accepted that is
// still open keeps the port, as another socket's.
bool setexclusive(int fd)
{
    BOOL one = TRUE;
    return ::setsockopt(handle(fd), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char *>(&one), sizeof one) == 0;
}

// Winsock's send and recv count in int.
int clamped(size_t len)
{
    return len > static_cast<size_t>(INT_MAX) ? INT_MAX : static_cast<int>(len);
}

bool wouldblock(int error)
{
    return error == WSAEWOULDBLOCK;
}

} // namespace

int listentcp(uint32_t addr, uint16_t port, int backlog)
{
    int fd = winsocket::create(AF_INET, SOCK_STREAM, IPPROTO_TCP, false);
    if (fd < 0)
        return failed(-1);
    if (!setexclusive(fd))
        return abandon(fd);
    sockaddr_in sa = makeaddr(addr, port);
    if (::bind(handle(fd), reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0)
        return abandon(fd, true);
    if (::listen(handle(fd), backlog) != 0)
        return abandon(fd);
    return fd;
}

int listentcp6loopback(uint16_t port, int backlog)
{
    int fd = winsocket::create(AF_INET6, SOCK_STREAM, IPPROTO_TCP, false);
    if (fd < 0)
        return failed(-1);
    DWORD one = 1;
    if (!setexclusive(fd) ||
        ::setsockopt(handle(fd), IPPROTO_IPV6, IPV6_V6ONLY, reinterpret_cast<const char *>(&one), sizeof one) != 0)
        return abandon(fd);
    sockaddr_in6 sa{};
    sa.sin6_family = AF_INET6;
    sa.sin6_port = htons(port);
    sa.sin6_addr = in6addr_loopback;
    if (::bind(handle(fd), reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0)
        return abandon(fd, true);
    if (::listen(handle(fd), backlog) != 0)
        return abandon(fd);
    return fd;
}

int acceptnb(int listener)
{
    int fd = winsocket::adopt(::accept(handle(listener), nullptr, nullptr));
    if (fd < 0)
        return failed(-1);
    // An accepted socket takes its listener's non-blocking mode and options, but whether
    // it takes the listener's no-inheritance is not written down anywhere: all are set here.
    if (!::SetHandleInformation(reinterpret_cast<HANDLE>(handle(fd)), HANDLE_FLAG_INHERIT, 0)) {
        lasterr = static_cast<int>(::GetLastError());
        lastwasbind = false;
        ::closesocket(handle(fd));
        return -1;
    }
    u_long on = 1;
    if (::ioctlsocket(handle(fd), FIONBIO, &on) != 0 || !winsocket::setstreamoptions(fd))
        return abandon(fd);
    return fd;
}

int connectnb(uint32_t addr, uint16_t port)
{
    int fd = winsocket::create(AF_INET, SOCK_STREAM, IPPROTO_TCP, false);
    if (fd < 0)
        return failed(-1);
    sockaddr_in sa = makeaddr(addr, port);
    // A connect under way is WSAEWOULDBLOCK here, not EINPROGRESS.
    if (::connect(handle(fd), reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0 && !wouldblock(::WSAGetLastError()))
        return abandon(fd);
    return fd;
}

int socketerror(int fd)
{
    int err = 0;
    int len = sizeof err;
    if (::getsockopt(handle(fd), SOL_SOCKET, SO_ERROR, reinterpret_cast<char *>(&err), &len) != 0)
        return ::WSAGetLastError();
    return err;
}

int connectblocking(uint32_t addr, uint16_t port)
{
    int fd = winsocket::create(AF_INET, SOCK_STREAM, IPPROTO_TCP, true);
    if (fd < 0)
        return failed(-1);
    sockaddr_in sa = makeaddr(addr, port);
    if (::connect(handle(fd), reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0)
        return abandon(fd);
    return fd;
}

// Windows has no SIGPIPE: a send to a closed peer fails with WSAECONNRESET or
// WSAECONNABORTED, no flag needed.
iosize sendsome(int fd, const void *data, size_t len)
{
    int n = ::send(handle(fd), static_cast<const char *>(data), clamped(len), 0);
    if (n >= 0)
        return n;
    failed(0);
    return wouldblock(lasterr) ? 0 : -1;
}

iosize recvsome(int fd, void *data, size_t len)
{
    int n = ::recv(handle(fd), static_cast<char *>(data), clamped(len), 0);
    if (n >= 0)
        return n;
    failed(0);
    return wouldblock(lasterr) ? -2 : -1;
}

// A blocking call that ran out of time fails with WSAETIMEDOUT (lasterror() WOULDBLOCK);
// Windows leaves such a socket in no defined state, and the callers give it up.
iosize sendonce(int fd, const void *data, size_t len)
{
    int n = ::send(handle(fd), static_cast<const char *>(data), clamped(len), 0);
    return n < 0 ? failed(-1) : n;
}

iosize recvonce(int fd, void *data, size_t len)
{
    int n = ::recv(handle(fd), static_cast<char *>(data), clamped(len), 0);
    return n < 0 ? failed(-1) : n;
}

bool sendall(int fd, const void *data, size_t len)
{
    auto p = static_cast<const char *>(data);
    while (len > 0) {
        int n = ::send(handle(fd), p, clamped(len), 0);
        if (n < 0)
            failed(0);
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
    // Windows' getaddrinfo answers an empty name with the computer's own addresses, where
    // Linux finds no such host; a name nobody gave names no host here either.
    if (host == nullptr || host[0] == 0) {
        code = WSAHOST_NOT_FOUND;
        return resolved::NOHOST;
    }
    if (!startup()) {
        code = WSANOTINITIALISED;
        return resolved::FAILED;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    // Windows' getaddrinfo answers with Winsock numbers: EAI_NONAME is WSAHOST_NOT_FOUND
    // (11001), EAI_NODATA is WSANO_DATA (11004).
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
    u_long on = 1;
    return ::ioctlsocket(handle(fd), FIONBIO, &on) == 0;
}

void setnodelay(int fd)
{
    BOOL one = TRUE;
    ::setsockopt(handle(fd), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char *>(&one), sizeof one);
}

void shutdownsend(int fd)
{
    if (fd >= 0)
        ::shutdown(handle(fd), SD_SEND);
}

bool hasunread(int fd)
{
    u_long n = 0;
    return ::ioctlsocket(handle(fd), FIONREAD, &n) != 0 || n > 0;
}

int localport(int fd)
{
    sockaddr_in6 sa{}; // large enough for either family; the port sits at the same place
    int len = sizeof sa;
    if (fd < 0 || ::getsockname(handle(fd), reinterpret_cast<sockaddr *>(&sa), &len) != 0)
        return -1;
    return ntohs(sa.sin6_port);
}

void setidletimeout(int fd, int seconds)
{
    // Milliseconds in a DWORD here: a timeval, as on Linux, would be read as its first
    // field's count of milliseconds (120 s becomes 120 ms).
    DWORD limit = seconds <= 0 ? 0 : static_cast<DWORD>(seconds) * 1000u;
    ::setsockopt(handle(fd), SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char *>(&limit), sizeof limit);
    ::setsockopt(handle(fd), SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char *>(&limit), sizeof limit);
}

void closefd(int &fd)
{
    if (fd >= 0) {
        // Never the C library's close(): it would take the number for a descriptor of its own.
        ::closesocket(handle(fd));
        fd = -1;
    }
}

neterror lasterror()
{
    switch (lasterr) {
    case 0:
        return neterror::NONE;
    case WSAEWOULDBLOCK:
    case WSAETIMEDOUT:
        return neterror::WOULDBLOCK;
    case WSAEADDRINUSE:
        return neterror::ADDRINUSE;
    case WSAEACCES:
        // A bind refused because another socket holds the address exclusively (or the
        // system keeps the port for itself); elsewhere it is a plain refusal.
        return lastwasbind ? neterror::ADDRINUSE : neterror::OTHER;
    case WSAEADDRNOTAVAIL:
    case WSAEAFNOSUPPORT:
    case WSAEPFNOSUPPORT:
        return neterror::NOADDRESS;
    case WSAEMFILE:
    case WSAENOBUFS:
    case WSA_NOT_ENOUGH_MEMORY:
        return neterror::NORESOURCES;
    case WSAEMSGSIZE:
        return neterror::MESSAGESIZE;
    default:
        return neterror::OTHER;
    }
}

int lastcode()
{
    return lasterr;
}

int codeof(neterror error)
{
    switch (error) {
    case neterror::NONE:
        return 0;
    case neterror::WOULDBLOCK:
        // What a message can show is a blocking call's time running out; a non-blocking
        // socket's WSAEWOULDBLOCK is never shown.
        return WSAETIMEDOUT;
    case neterror::ADDRINUSE:
        return WSAEADDRINUSE;
    case neterror::NOADDRESS:
        return WSAEADDRNOTAVAIL;
    case neterror::NORESOURCES:
        return WSAENOBUFS;
    case neterror::MESSAGESIZE:
        return WSAEMSGSIZE;
    case neterror::OTHER:
        break;
    }
    return WSASYSCALLFAILURE;
}

bool startup()
{
    // Once per process, whichever thread asks first; never cleaned up (the process's end
    // does that).
    static const bool started = [] {
        WSADATA data{};
        return ::WSAStartup(MAKEWORD(2, 2), &data) == 0 && data.wVersion == MAKEWORD(2, 2);
    }();
    return started;
}

uint32_t loopback()
{
    return htonl(INADDR_LOOPBACK);
}

} // namespace netio
