// Who is at the other end of a TCP connection over loopback. On a shared machine (terminal
// server, multi-seat, a lab PC) every local user can reach 127.0.0.1:28016; the socket at
// the other end of an accepted connection lives in the same kernel, so its owner can be
// asked for: the kernel's socket diagnostics (NETLINK_SOCK_DIAG, an exact lookup of the
// connection's four addresses and ports), or the slower /proc/net/tcp and /proc/net/tcp6
// when netlink is not available. Both IPv4 and IPv6 loopback are covered, and so is a peer
// whose IPv6 socket reaches an IPv4 address through an IPv4-mapped address (::ffff:127.0.0.1,
// what a Java client does by default): the kernel reports that socket as IPv6 with mapped
// addresses, and it is listed in /proc/net/tcp6, never in /proc/net/tcp.
//
// A lookup is trusted only for a socket some process still holds, or one that names a
// uid other than root: a peer that has already closed leaves a time-wait entry that the
// kernel reports as uid 0, and taking that for root would let any user through by closing
// quickly. Such a peer counts as unknown, and unknown is refused.
//
// Nothing is allocated: each lookup uses stack buffers and one short-lived descriptor.
// The lookups by uid are the Linux back end's (common/posix/peerlookup.h); the two checks
// at the end are what the programs call. On Windows the owner is the user of the process
// that the TCP owner table names for the peer's end (common/win32/peerowner.h), and
// LocalSystem stands where root does; a row with no live owner (pid 0, time-wait) is
// unknown, and unknown is refused there too.
#pragma once

#include <cstdint>

// The four parts of a connection as one end sees it, in network byte order (as sockaddr_in
// and in6_addr hold them). An IPv4 address is word 0 of its array; an IPv6 address is the
// four 32-bit words of its in6_addr. IPv4-mapped IPv6 addresses are kept as IPv4.
struct peerquad {
    int family = 0; // AF_INET or AF_INET6
    uint32_t localaddr[4] = {};
    uint16_t localport = 0;
    uint32_t peeraddr[4] = {};
    uint16_t peerport = 0;
};

// An IPv4 quad from its four parts.
peerquad ipv4quad(uint32_t localaddr, uint16_t localport, uint32_t peeraddr, uint16_t peerport);

// Fills q from a connected IPv4 or IPv6 socket. False for another family or an unconnected
// socket.
bool peerquadof(int fd, peerquad &q);

// The gate of the listener: returns fd when its peer belongs to this process's effective
// uid or to root; otherwise closes fd and returns -1. A negative fd is returned unchanged.
int admitlocalpeer(int fd);

// The client's check of a local server it has just connected to (the installer before it
// sends the PIN): true when the server end of fd belongs to this process's effective uid or
// to root. A connection its server has not accepted yet may have no owner to report (the
// kernel gives uid 0 and no inode, which is not trusted); the lookup is then repeated every
// few milliseconds for up to waitms, since the real gateway accepts within a cycle. False
// for another owner at once, and for an owner still unknown when the time is up.
bool ownlocalserver(int fd, int waitms);
