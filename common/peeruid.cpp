#include "common/peeruid.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/tcp.h>
#include <netinet/in.h>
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

// "0100007F:1F90": the address as the kernel prints the raw 32-bit value, the port in host
// order.
bool endpoint(std::string_view w, uint32_t &addr, uint16_t &port)
{
    uint32_t p = 0;
    if (!hexfield(w, 8, addr) || w.empty() || w.front() != ':')
        return false;
    w.remove_prefix(1);
    if (!hexfield(w, 4, p) || !w.empty())
        return false;
    port = htons(static_cast<uint16_t>(p));
    return true;
}

} // namespace

bool peerquadof(int fd, peerquad &q)
{
    sockaddr_in local{}, peer{};
    socklen_t locallen = sizeof local, peerlen = sizeof peer;
    if (::getsockname(fd, reinterpret_cast<sockaddr *>(&local), &locallen) != 0 ||
        ::getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &peerlen) != 0)
        return false;
    if (local.sin_family != AF_INET || peer.sin_family != AF_INET)
        return false;
    q = {local.sin_addr.s_addr, local.sin_port, peer.sin_addr.s_addr, peer.sin_port};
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
    msg.req.sdiag_family = AF_INET;
    msg.req.sdiag_protocol = IPPROTO_TCP;
    msg.req.idiag_states = ~0u;
    // The peer's socket: its own end is our peer's address, its remote end is ours.
    msg.req.id.idiag_sport = q.peerport;
    msg.req.id.idiag_dport = q.localport;
    msg.req.id.idiag_src[0] = q.peeraddr;
    msg.req.id.idiag_dst[0] = q.localaddr;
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
        if (m.id.idiag_sport != q.peerport || m.id.idiag_dport != q.localport || m.id.idiag_src[0] != q.peeraddr ||
            m.id.idiag_dst[0] != q.localaddr)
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
    uint32_t laddr = 0, raddr = 0, state = 0;
    uint16_t lport = 0, rport = 0;
    if (!endpoint(word(line), laddr, lport) || !endpoint(word(line), raddr, rport))
        return false;
    if (laddr != q.peeraddr || lport != q.peerport || raddr != q.localaddr || rport != q.localport)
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
    fdholder f{::open("/proc/net/tcp", O_RDONLY | O_CLOEXEC)};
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
