// POSIX socket helpers with the defaults this system needs everywhere: close-on-exec on
// every descriptor (a started browser must not inherit the listener), MSG_NOSIGNAL on every
// send (a closed peer must not kill the process), EINTR retried on blocking calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <sys/types.h>

namespace netio {

// IPv4 addresses are kept in network byte order, as in_addr.s_addr holds them.

// A non-blocking listener on addr:port with SO_REUSEADDR. Returns the socket, or -1 with
// errno telling why (EADDRINUSE: another socket holds the address).
int listentcp(uint32_t addr, uint16_t port, int backlog);

// The same on the IPv6 loopback [::1]:port, IPv6 only (IPV6_V6ONLY), so that the IPv4
// side stays a listener of its own. -1 with errno: EAFNOSUPPORT or EADDRNOTAVAIL where
// the system has no IPv6 loopback, EADDRINUSE where another socket holds the address.
int listentcp6loopback(uint16_t port, int backlog);

// accept4 with SOCK_NONBLOCK | SOCK_CLOEXEC, no peer address. -1 when none (or it failed).
int acceptnb(int listener);

// A non-blocking connect to addr:port. Returns the socket (connecting or connected) or -1.
int connectnb(uint32_t addr, uint16_t port);

// The pending error of a socket (SO_ERROR), 0 when none.
int socketerror(int fd);

// A blocking connect (installer, tests). Returns the socket or -1; errno tells why.
int connectblocking(uint32_t addr, uint16_t port);

// send with MSG_NOSIGNAL; EINTR retried. Returns bytes sent, 0 when the socket would block,
// -1 on failure.
ssize_t sendsome(int fd, const void *data, size_t len);

// recv; EINTR retried. Returns bytes received, 0 when the peer closed, -1 on failure,
// -2 when a non-blocking socket has nothing yet.
ssize_t recvsome(int fd, void *data, size_t len);

// Sends all of data on a blocking socket. Returns false on failure.
bool sendall(int fd, const void *data, size_t len);

// Resolves an IPv4 host name (thread-safe getaddrinfo, AF_INET). Returns false if not found.
bool resolveipv4(const char *host, uint32_t &addr);

// Makes a socket non-blocking; TCP_NODELAY on a connected socket.
bool setnonblocking(int fd);
void setnodelay(int fd);

// Closes fd when it is >= 0 and sets it to -1. Idempotent.
void closefd(int &fd);

// 127.0.0.1 in network byte order.
uint32_t loopback();

} // namespace netio
