// The system's TCP owner table (GetExtendedTcpTable): which process holds each TCP socket.
// The peer check and the port holder read it; rows come in the form peerquad uses, so the
// decisions over them need no Windows type and can be fed rows of a test's making.
#pragma once

#include <cstdint>
#include <vector>

// One socket of the table. Addresses in network byte order as peerquad holds them (IPv4 in
// word 0, an IPv6 address as the four words of its in6_addr, an IPv4-mapped one kept as
// the IPv4 address it carries); ports in network byte order.
struct tcprow {
    int family = 0; // AF_INET or AF_INET6
    uint32_t localaddr[4] = {};
    uint16_t localport = 0;
    uint32_t remoteaddr[4] = {};
    uint16_t remoteport = 0;
    unsigned long state = 0; // MIB_TCP_STATE_*
    unsigned long pid = 0;   // 0 where the system names no owner
};

// An IPv4-mapped IPv6 address (::ffff:a.b.c.d) becomes the IPv4 address it carries
// (family AF_INET, word 0): the same connection seen from a v4 socket at one end and a v6
// socket at the other. Any other address is left as it is.
void unmapaddress(int &family, uint32_t (&words)[4]);

// Appends the system's listeners (listening) or connections (else) of one family
// (AF_INET or AF_INET6) to rows. False when the table cannot be read.
bool readtcptable(int family, bool listening, std::vector<tcprow> &rows);
