// Socket helpers with the defaults this system needs everywhere: close-on-exec on every
// socket (a started browser must not inherit the listener), no signal on a send to a closed
// peer (it must not kill the process), interrupted blocking calls retried. A socket is an
// int in shared code whatever the system calls it; the back end (common/posix,
// common/win32) is the only code that knows the system's socket calls and error numbers.
#pragma once

#include <cstddef>
#include <cstdint>

namespace netio {

// The failures callers tell apart. A call that fails sets the calling thread's last error;
// lasterror() reads it as one of these, lastcode() as the system's own number (for the
// messages that show it).
enum class neterror {
    NONE,
    WOULDBLOCK,   // a non-blocking socket has nothing yet, or a blocking one hit its time limit
    ADDRINUSE,    // another socket holds the address
    NOADDRESS,    // the system has no such address or family (no IPv6 loopback)
    NORESOURCES,  // out of sockets or buffers
    MESSAGESIZE,  // a message too long to take
    OTHER,
};
neterror lasterror();
int lastcode();

// The system's number for a failure kind (the number a message shows for it; WOULDBLOCK's
// is a blocking call's time running out on Windows, WSAETIMEDOUT).
int codeof(neterror error);

// Sets up the system's socket library (Winsock 2.2; nothing on Linux); false when it cannot
// be had. Called once by each program's start-up and by the installer's API object before
// any socket; repeated calls are harmless, and creating a socket calls it too.
bool startup();

// Bytes moved by one send or receive, or a negative result as each function says.
using iosize = std::ptrdiff_t;

// IPv4 addresses are kept in network byte order, as in_addr.s_addr holds them.

// A non-blocking listener on addr:port that may take a port still in TIME_WAIT, never one
// another socket listens on (on Windows an exclusive one: no other socket, SO_REUSEADDR or
// not, can bind the address while it is open). Returns the socket, or -1 with lasterror() telling why
// (ADDRINUSE: another socket holds the address).
int listentcp(uint32_t addr, uint16_t port, int backlog);

// The same on the IPv6 loopback [::1]:port, IPv6 only (IPV6_V6ONLY), so that the IPv4
// side stays a listener of its own. -1 with lasterror(): NOADDRESS where the system has no
// IPv6 loopback, ADDRINUSE where another socket holds the address.
int listentcp6loopback(uint16_t port, int backlog);

// Accepts a connection as a non-blocking, close-on-exec socket, no peer address. -1 when
// none (or it failed; lasterror() NORESOURCES when out of sockets).
int acceptnb(int listener);

// A non-blocking connect to addr:port. Returns the socket (connecting or connected) or -1.
int connectnb(uint32_t addr, uint16_t port);

// The pending error of a socket (SO_ERROR) as the system numbers it, 0 when none.
int socketerror(int fd);

// A blocking connect (installer, tests). Returns the socket or -1; lasterror() tells why.
int connectblocking(uint32_t addr, uint16_t port);

// One send. Returns bytes sent, 0 when the socket would block, -1 on failure.
iosize sendsome(int fd, const void *data, size_t len);

// One receive. Returns bytes received, 0 when the peer closed, -1 on failure, -2 when a
// non-blocking socket has nothing yet.
iosize recvsome(int fd, void *data, size_t len);

// The same on a blocking socket, where running out of time is a failure like any other:
// bytes moved (a receive's 0: the peer closed) or -1, lasterror() telling why
// (WOULDBLOCK: the idle limit passed).
iosize sendonce(int fd, const void *data, size_t len);
iosize recvonce(int fd, void *data, size_t len);

// Sends all of data on a blocking socket. Returns false on failure.
bool sendall(int fd, const void *data, size_t len);

// Resolves an IPv4 host name (thread-safe getaddrinfo, AF_INET). Returns false if not found.
bool resolveipv4(const char *host, uint32_t &addr);

// The same with the resolver's verdict, for a message that names it: RESOLVED, NOHOST (no
// such name; an empty name too, on every system), NODATA (the name has no address) or
// FAILED with the resolver's code.
enum class resolved { RESOLVED, NOHOST, NODATA, FAILED };
resolved resolveipv4(const char *host, uint32_t &addr, int &code);

// A dotted-quad IPv4 address ("10.0.0.1" and nothing else) into addr, network byte order.
bool parseipv4(const char *text, uint32_t &addr);

// Makes a socket non-blocking; TCP_NODELAY on a connected socket.
bool setnonblocking(int fd);
void setnodelay(int fd);

// Ends the sending direction of a connection: the peer reads end of stream once the data
// already sent is through.
void shutdownsend(int fd);

// Whether bytes received wait unread; true too when the system cannot say.
bool hasunread(int fd);

// The local port a socket is bound to, -1 when it has none.
int localport(int fd);

// Gives up a blocking send or receive after seconds without progress (lasterror()
// WOULDBLOCK).
void setidletimeout(int fd, int seconds);

// Closes the socket fd when it is >= 0 and sets it to -1. Idempotent. The one way a socket
// is closed (a loop's watched socket goes through closewatched, which ends here).
void closefd(int &fd);

// 127.0.0.1 in network byte order.
uint32_t loopback();

} // namespace netio
