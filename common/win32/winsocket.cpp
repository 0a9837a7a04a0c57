#include "common/win32/winsocket.h"

#include "common/netio.h"

#include <climits>

namespace winsocket {

int adopt(SOCKET s)
{
    if (s == INVALID_SOCKET)
        return -1;
    if (s > static_cast<SOCKET>(INT_MAX)) {
        ::closesocket(s);
        ::WSASetLastError(WSAEMFILE);
        return -1;
    }
    return static_cast<int>(s);
}

bool setstreamoptions(int fd)
{
    BOOL one = TRUE;
    return ::setsockopt(handle(fd), SOL_SOCKET, SO_OOBINLINE, reinterpret_cast<const char *>(&one), sizeof one) == 0;
}

int create(int family, int type, int protocol, bool blocking)
{
    if (!netio::startup())
        return -1; // WSAStartup's failure is the last error
    // No inheritance is Windows' close-on-exec: a started browser must not hold the
    // listener (and with it the port) after the gateway is gone. Overlapped as socket()
    // makes them: without it SO_RCVTIMEO and SO_SNDTIMEO never take effect, and a blocking
    // receive from a silent peer would wait for ever.
    int fd = adopt(::WSASocketW(family, type, protocol, nullptr, 0, WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT));
    if (fd < 0)
        return fd;
    u_long on = 1;
    if ((type == SOCK_STREAM && !setstreamoptions(fd)) || (!blocking && ::ioctlsocket(handle(fd), FIONBIO, &on) != 0)) {
        int error = ::WSAGetLastError();
        ::closesocket(handle(fd));
        ::WSASetLastError(error);
        return -1;
    }
    return fd;
}

} // namespace winsocket
