#include "common/posix/peerlookup.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/tcp.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A time-wait entry carries no owner (uid 0, inode 0); only a held socket's uid 0 is root.
bool trusted(uint32_t uid, unsigned long inode, int state)
{
    if (state == TCP_TIME_WAIT)
        return false;
    return uid != 0 || inode != 0;
}

struct fdholder {
    int fd;
    ~fdholder()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// Reads a hexadecimal field of exactly width digits at the front of s.
bool hexfield(std::string_view &s, std::size_t width, uint32_t &value)
{
    if (s.size() < width)
        return false;
    value = 0;
    for (std::size_t i = 0; i < width; ++i) {
        char c = s[i];
        int d = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (d < 0)
            return false;
        value = value << 4 | static_cast<uint32_t>(d);
    }
    s.remove_prefix(width);
    return true;
}

bool decimalfield(std::string_view &s, unsigned long &value)
{
    std::size_t n = 0;
    value = 0;
    while (n < s.size() && n < 19 && s[n] >= '0' && s[n] <= '9')
        value = value * 10 + static_cast<unsigned long>(s[n++] - '0');
    s.remove_prefix(n);
    return n > 0;
}

void skipblanks(std::string_view &s)
{
    while (!s.empty() && s.front() == ' ')
        s.remove_prefix(1);
}

// The next blank-separated word of s.
std::string_view word(std::string_view &s)
{
    skipblanks(s);
    std::size_t n = s.find(' ');
    std::string_view w = s.substr(0, n);
    s.remove_prefix(w.size());
    return w;
}

// An address as the kernel reports it: IPv4 in word 0, or the four words of an in6_addr.
struct address {
    int family = 0;
    uint32_t words[4] = {};
};

// An IPv4-mapped IPv6 address (::ffff:a.b.c.d) is the IPv4 address it carries: the same
// connection seen from a v4 socket on one end and a v6 socket on the other.
address unmapped(address a)
{
    if (a.family == AF_INET6 && a.words[0] == 0 && a.words[1] == 0 && a.words[2] == htonl(0xffff))
        return {AF_INET, {a.words[3], 0, 0, 0}};
    return a;
}

bool sameaddress(const address &a, int family, const uint32_t (&words)[4])
{
    address u = unmapped(a);
    if (u.family != family)
        return false;
    int n = family == AF_INET ? 1 : 4;
    for (int i = 0; i < n; ++i)
        if (u.words[i] != words[i])
            return false;
    return true;
}

// "0100007F:1F90" (IPv4) or "00000000000000000000000001000000:1F90" (IPv6): the address
// as the kernel prints its raw 32-bit words, the port in host order.
bool endpoint(std::string_view w, address &addr, uint16_t &port)
{
    std::size_t colon = w.find(':');
    if (colon != 8 && colon != 32)
        return false;
    addr.family = colon == 8 ? AF_INET : AF_INET6;
    for (std::size_t i = 0; i < colon / 8; ++i)
        if (!hexfield(w, 8, addr.words[i]))
            return false;
    uint32_t p = 0;
    w.remove_prefix(1);
    if (!hexfield(w, 4, p) || !w.empty())
        return false;
    port = htons(static_cast<uint16_t>(p));
    return true;
}

// Whether the kernel's socket (its own end first) is the peer's end of q.
bool ispeerend(const address &own, uint16_t ownport, const address &remote, uint16_t remoteport, const peerquad &q)
{
    return ownport == q.peerport && remoteport == q.localport && sameaddress(own, q.family, q.peeraddr) &&
           sameaddress(remote, q.family, q.localaddr);
}

// Reads one /proc table line by line; true when a line names the peer of q.
bool searchtable(const char *table, const peerquad &q, uid_t &uid)
{
    fdholder f{::open(table, O_RDONLY | O_CLOEXEC)};
    if (f.fd < 0)
        return false;
    char buffer[4096];
    std::size_t held = 0;
    bool skipping = false; // inside a line longer than the buffer (never seen; not ours)
    for (;;) {
        ssize_t n = ::read(f.fd, buffer + held, sizeof buffer - held);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        held += static_cast<std::size_t>(n);
        std::size_t start = 0;
        for (std::size_t i = 0; i < held; ++i) {
            if (buffer[i] != '\n')
                continue;
            if (!skipping && peeruidline({buffer + start, i - start}, q, uid))
                return true;
            skipping = false;
            start = i + 1;
        }
        if (start == 0 && held == sizeof buffer) {
            skipping = true;
            held = 0;
            continue;
        }
        std::memmove(buffer, buffer + start, held - start);
        held -= start;
    }
}

// Fills one side of q from a socket address; false for another family.
bool fromsockaddr(const sockaddr_storage &sa, uint32_t (&words)[4], uint16_t &port, int &family)
{
    if (sa.ss_family == AF_INET) {
        const auto &in = reinterpret_cast<const sockaddr_in &>(sa);
        family = AF_INET;
        words[0] = in.sin_addr.s_addr;
        port = in.sin_port;
        return true;
    }
    if (sa.ss_family != AF_INET6)
        return false;
    const auto &in6 = reinterpret_cast<const sockaddr_in6 &>(sa);
    address a{AF_INET6, {}};
    std::memcpy(a.words, &in6.sin6_addr, sizeof a.words);
    a = unmapped(a);
    family = a.family;
    std::memcpy(words, a.words, sizeof words);
    port = in6.sin6_port;
    return true;
}

} // namespace

peerquad ipv4quad(uint32_t localaddr, uint16_t localport, uint32_t peeraddr, uint16_t peerport)
{
    peerquad q;
    q.family = AF_INET;
    q.localaddr[0] = localaddr;
    q.localport = localport;
    q.peeraddr[0] = peeraddr;
    q.peerport = peerport;
    return q;
}

bool peerquadof(int fd, peerquad &q)
{
    sockaddr_storage local{}, peer{};
    socklen_t locallen = sizeof local, peerlen = sizeof peer;
    if (::getsockname(fd, reinterpret_cast<sockaddr *>(&local), &locallen) != 0 ||
        ::getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &peerlen) != 0)
        return false;
    peerquad found;
    int peerfamily = 0;
    if (!fromsockaddr(local, found.localaddr, found.localport, found.family) ||
        !fromsockaddr(peer, found.peeraddr, found.peerport, peerfamily) || peerfamily != found.family)
        return false;
    q = found;
    return true;
}

bool peeruiddiag(const peerquad &q, uid_t &uid)
{
    fdholder nl{::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG)};
    if (nl.fd < 0)
        return false;
    struct {
        nlmsghdr head;
        inet_diag_req_v2 req;
    } msg{};
    msg.head.nlmsg_len = sizeof msg;
    msg.head.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    msg.head.nlmsg_flags = NLM_F_REQUEST; // one exact socket, not a dump
    msg.head.nlmsg_seq = 1;
    // An IPv4 request finds the peer's socket whatever its family: the kernel looks the
    // four parts up in the one table that holds IPv4 connections of v4 and v6 sockets.
    msg.req.sdiag_family = static_cast<uint8_t>(q.family);
    msg.req.sdiag_protocol = IPPROTO_TCP;
    msg.req.idiag_states = ~0u;
    // The peer's socket: its own end is our peer's address, its remote end is ours.
    msg.req.id.idiag_sport = q.peerport;
    msg.req.id.idiag_dport = q.localport;
    std::memcpy(msg.req.id.idiag_src, q.peeraddr, sizeof q.peeraddr);
    std::memcpy(msg.req.id.idiag_dst, q.localaddr, sizeof q.localaddr);
    msg.req.id.idiag_cookie[0] = msg.req.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(nl.fd, &msg, sizeof msg, 0, reinterpret_cast<sockaddr *>(&kernel), sizeof kernel) != sizeof msg)
        return false;
    // The kernel answers while handling the send; nothing to wait for.
    alignas(nlmsghdr) char reply[1024];
    ssize_t n;
    do
        n = ::recv(nl.fd, reply, sizeof reply, MSG_DONTWAIT);
    while (n < 0 && errno == EINTR);
    if (n < 0)
        return false;
    int left = static_cast<int>(n);
    for (auto *h = reinterpret_cast<nlmsghdr *>(reply); NLMSG_OK(h, left); h = NLMSG_NEXT(h, left)) {
        if (h->nlmsg_type != SOCK_DIAG_BY_FAMILY || h->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
            return false; // NLMSG_ERROR: no such socket, or diagnostics refused
        inet_diag_msg m;
        std::memcpy(&m, NLMSG_DATA(h), sizeof m);
        // A peer on an IPv6 socket that reached an IPv4 address answers as IPv6 with
        // IPv4-mapped addresses.
        address own{m.idiag_family, {}}, remote{m.idiag_family, {}};
        std::memcpy(own.words, m.id.idiag_src, sizeof own.words);
        std::memcpy(remote.words, m.id.idiag_dst, sizeof remote.words);
        if (m.idiag_family != AF_INET && m.idiag_family != AF_INET6)
            return false;
        if (!ispeerend(own, m.id.idiag_sport, remote, m.id.idiag_dport, q))
            return false;
        if (!trusted(m.idiag_uid, m.idiag_inode, m.idiag_state))
            return false;
        uid = m.idiag_uid;
        return true;
    }
    return false;
}

bool peeruidline(std::string_view line, const peerquad &q, uid_t &uid)
{
    // "  sl  local_address rem_address   st tx_queue:rx_queue tr:tm->when retrnsmt   uid  timeout inode"
    if (word(line).empty())
        return false; // the slot number "N:"
    address laddr, raddr;
    uint32_t state = 0;
    uint16_t lport = 0, rport = 0;
    if (!endpoint(word(line), laddr, lport) || !endpoint(word(line), raddr, rport))
        return false;
    if (!ispeerend(laddr, lport, raddr, rport, q))
        return false;
    std::string_view st = word(line);
    if (!hexfield(st, 2, state) || !st.empty())
        return false;
    word(line); // tx_queue:rx_queue
    word(line); // tr:tm->when
    word(line); // retrnsmt
    unsigned long owner = 0, inode = 0;
    skipblanks(line);
    if (!decimalfield(line, owner) || owner > 0xffffffffUL)
        return false;
    word(line); // timeout
    skipblanks(line);
    if (!decimalfield(line, inode))
        return false;
    if (!trusted(static_cast<uint32_t>(owner), inode, static_cast<int>(state)))
        return false;
    uid = static_cast<uid_t>(owner);
    return true;
}

bool peeruidproc(const peerquad &q, uid_t &uid)
{
    // An IPv4 peer may hold an IPv6 socket (IPv4-mapped); such sockets are in tcp6 only.
    if (q.family == AF_INET && searchtable("/proc/net/tcp", q, uid))
        return true;
    return searchtable("/proc/net/tcp6", q, uid);
}

bool peeruid(int fd, uid_t &uid)
{
    peerquad q;
    if (!peerquadof(fd, q))
        return false;
    return peeruiddiag(q, uid) || peeruidproc(q, uid);
}

int admitlocalpeer(int fd)
{
    if (fd < 0)
        return fd;
    uid_t owner = 0;
    if (peeruid(fd, owner) && (owner == ::geteuid() || owner == 0))
        return fd;
    ::close(fd);
    return -1;
}

bool ownlocalserver(int fd, int waitms)
{
    constexpr int STEP_MS = 2;
    for (int waited = 0;; waited += STEP_MS) {
        uid_t owner = 0;
        if (peeruid(fd, owner))
            return owner == ::geteuid() || owner == 0;
        if (waited >= waitms)
            return false;
        ::usleep(STEP_MS * 1000);
    }
}
