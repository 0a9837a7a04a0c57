// Winsock for the Windows back end, and the one place where a SOCKET becomes the int that
// shared code knows sockets by. Include it before any other Windows header: <windows.h>
// first would bring in the old Winsock 1.1 declarations.
#pragma once

// The loop's sets hold 64 sockets (socketset::CAPACITY); Windows' fd_set is an array of
// FD_SETSIZE handles, so 64 is all it needs.
#ifndef FD_SETSIZE
#define FD_SETSIZE 64
#endif
#include <winsock2.h>
#include <ws2tcpip.h>

namespace winsocket {

// The SOCKET behind a shared-code socket; INVALID_SOCKET for a negative one.
inline SOCKET handle(int fd)
{
    return fd < 0 ? INVALID_SOCKET : static_cast<SOCKET>(fd);
}

// The int a new SOCKET is known by from now on. A handle that does not fit an int (kernel
// handles carry 32 significant bits, so one above INT_MAX is possible in principle) is
// closed and refused: -1 with WSAEMFILE as the last error, as if the system were out of
// sockets. INVALID_SOCKET gives -1 with the system's error left as it is.
int adopt(SOCKET s);

// A new socket that no started program inherits, non-blocking unless blocking is set, a
// stream socket with setstreamoptions. Starts the socket library first if no one has. -1
// with WSAGetLastError() telling why.
int create(int family, int type, int protocol, bool blocking);

// Urgent data stays in the stream (SO_OOBINLINE): Windows' select would otherwise put a
// socket that receives it in the exception set, which the loop takes for an error, where
// Linux's poll shows nothing.
bool setstreamoptions(int fd);

} // namespace winsocket
