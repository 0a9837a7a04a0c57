// Who is at the other end of a TCP connection over loopback. On a shared machine (terminal
// server, multi-seat, a lab PC) every local user can reach 127.0.0.1:28016; the socket at
// the other end of an accepted connection lives in the same kernel, so its owner can be
// asked for: the kernel's socket diagnostics (NETLINK_SOCK_DIAG, an exact lookup of the
// connection's four addresses and ports), or the slower /proc/net/tcp when netlink is not
// available.
//
// A lookup is trusted only for a socket some process still holds, or one that names a
// uid other than root: a peer that has already closed leaves a time-wait entry that the
// kernel reports as uid 0, and taking that for root would let any user through by closing
// quickly. Such a peer counts as unknown, and unknown is refused.
//
// Nothing is allocated: each lookup uses stack buffers and one short-lived descriptor.
#pragma once

#include <cstdint>
#include <string_view>
#include <sys/types.h>

// The four parts of an IPv4 connection as the accepting side sees them, in network byte
// order (as sockaddr_in holds them).
struct peerquad {
    uint32_t localaddr = 0;
    uint16_t localport = 0;
    uint32_t peeraddr = 0;
    uint16_t peerport = 0;
};

// Fills q from a connected IPv4 socket. False for another family or an unconnected socket.
bool peerquadof(int fd, peerquad &q);

// The owner uid of the peer socket through socket diagnostics. False when netlink is not
// available, no such socket exists, or the answer is not trusted (see above).
bool peeruiddiag(const peerquad &q, uid_t &uid);

// The same through /proc/net/tcp.
bool peeruidproc(const peerquad &q, uid_t &uid);

// One line of /proc/net/tcp: true, with uid set, when it is the peer's socket of q and its
// owner is trusted. Malformed lines are false.
bool peeruidline(std::string_view line, const peerquad &q, uid_t &uid);

// Socket diagnostics first, /proc/net/tcp when they fail.
bool peeruid(int fd, uid_t &uid);

// The gate of the listener: returns fd when its peer belongs to this process's effective
// uid or to root; otherwise closes fd and returns -1. A negative fd is returned unchanged.
int admitlocalpeer(int fd);
