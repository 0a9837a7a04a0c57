// The Linux lookups behind common/peeruid.h: the owner uid of a loopback connection's peer
// socket, by socket diagnostics or the /proc tables. Tests and the bench call them one by
// one; the programs only through admitlocalpeer and ownlocalserver.
#pragma once

#include "common/peeruid.h"

#include <string_view>
#include <sys/types.h>

// The owner uid of the peer socket through socket diagnostics. False when netlink is not
// available, no such socket exists, or the answer is not trusted (see common/peeruid.h).
bool peeruiddiag(const peerquad &q, uid_t &uid);

// The same through /proc/net/tcp (IPv4 peers) and /proc/net/tcp6 (IPv6 peers, and IPv4
// peers on an IPv6 socket).
bool peeruidproc(const peerquad &q, uid_t &uid);

// One line of /proc/net/tcp or /proc/net/tcp6: true, with uid set, when it is the peer's
// socket of q and its owner is trusted. Malformed lines are false.
bool peeruidline(std::string_view line, const peerquad &q, uid_t &uid);

// Socket diagnostics first, the /proc tables when they fail.
bool peeruid(int fd, uid_t &uid);
