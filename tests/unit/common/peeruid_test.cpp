// Owner lookup of the peer of a loopback connection: the /proc/net/tcp line reader on lines
// as the kernel prints them, and both lookups on real connections - our own, one made by
// another uid (when the test runs as root, as scripts/test does), and one whose peer has
// already closed, which must not pass for root.
#include "common/posix/peerlookup.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// 127.0.0.1:40000 (the peer) connected to 127.0.0.1:28016 (us).
peerquad quad()
{
    return ipv4quad(htonl(INADDR_LOOPBACK), htons(28016), htonl(INADDR_LOOPBACK), htons(40000));
}

TEST(peeruid, procLines)
{
    const struct {
        const char *why;
        const char *line;
        bool found;
        uid_t uid;
    } rows[] = {
        {"the peer's established socket", "   3: 0100007F:9C40 0100007F:6D70 01 00000000:00000000 00:00000000 00000000  1000        0 123456 1 0000000000000000 20 4 30 10 -1", true, 1000},
        {"root, held by a process", "   3: 0100007F:9C40 0100007F:6D70 01 00000000:00000000 00:00000000 00000000     0        0 99 1 0000000000000000 20 4 30 10 -1", true, 0},
        {"lower-case hexadecimal", "   3: 0100007f:9c40 0100007f:6d70 01 00000000:00000000 00:00000000 00000000  1000        0 5 1", true, 1000},
        {"time-wait entry (closed peer) is not root", "   7: 0100007F:9C40 0100007F:6D70 06 00000000:00000000 03:00001771 00000000     0        0 0 3 0000000000000000", false, 0},
        {"orphaned FIN_WAIT2 entry without an owner", "   7: 0100007F:9C40 0100007F:6D70 05 00000000:00000000 03:00001771 00000000     0        0 0 3 0000000000000000", false, 0},
        {"our own end of the connection", "   4: 0100007F:6D70 0100007F:9C40 01 00000000:00000000 00:00000000 00000000     0        0 777 1", false, 0},
        {"another peer port", "   3: 0100007F:9C41 0100007F:6D70 01 00000000:00000000 00:00000000 00000000  1000        0 1 1", false, 0},
        {"another address", "   3: 0200007F:9C40 0100007F:6D70 01 00000000:00000000 00:00000000 00000000  1000        0 1 1", false, 0},
        {"the listener", "   0: 0100007F:6D70 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 42 1", false, 0},
        {"the title line", "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode", false, 0},
        {"cut after the uid", "   3: 0100007F:9C40 0100007F:6D70 01 00000000:00000000 00:00000000 00000000  1000", false, 0},
        {"cut inside an address", "   3: 0100007F:9C", false, 0},
        {"a uid beyond 32 bits", "   3: 0100007F:9C40 0100007F:6D70 01 00000000:00000000 00:00000000 00000000  99999999999        0 1 1", false, 0},
        {"empty", "", false, 0},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.why);
        uid_t uid = 4242;
        EXPECT_EQ(peeruidline(r.line, quad(), uid), r.found);
        if (r.found) {
            EXPECT_EQ(uid, r.uid);
        }
    }
}

// [::1]:40000 (the peer) connected to [::1]:28016 (us).
peerquad quad6()
{
    peerquad q;
    q.family = AF_INET6;
    q.localaddr[3] = q.peeraddr[3] = htonl(1);
    q.localport = htons(28016);
    q.peerport = htons(40000);
    return q;
}

TEST(peeruid, procLinesOfIpv6Sockets)
{
    // /proc/net/tcp6 prints each of an address's four 32-bit words as its raw value.
    const char *const mapped = "   5: 0000000000000000FFFF00000100007F:9C40 0000000000000000FFFF00000100007F:6D70 01 "
                               "00000000:00000000 00:00000000 00000000  1000        0 321 1 0000000000000000 20 4 30 10 -1";
    const char *const loopback6 = "   2: 00000000000000000000000001000000:9C40 00000000000000000000000001000000:6D70 01 "
                                  "00000000:00000000 00:00000000 00000000  1000        0 654 1 0000000000000000 20 4 30 10 -1";
    const struct {
        const char *why;
        const char *line;
        bool ipv6quad;
        bool found;
    } rows[] = {
        {"an IPv4 peer on an IPv6 socket (IPv4-mapped), as a Java client connects", mapped, false, true},
        {"an IPv4-mapped line is not the IPv6 loopback", mapped, true, false},
        {"the peer on the IPv6 loopback", loopback6, true, true},
        {"an IPv6 line is not an IPv4 peer", loopback6, false, false},
        {"an IPv4 line is not an IPv6 peer", "   3: 0100007F:9C40 0100007F:6D70 01 00000000:00000000 00:00000000 00000000  1000        0 1 1", true, false},
        {"another IPv6 address", "   2: 00000000000000000000000002000000:9C40 00000000000000000000000001000000:6D70 01 00000000:00000000 00:00000000 00000000  1000        0 654 1", true, false},
        {"an IPv6 time-wait entry", "   2: 00000000000000000000000001000000:9C40 00000000000000000000000001000000:6D70 06 00000000:00000000 03:00001771 00000000     0        0 0 3", true, false},
        {"an address of 31 digits", "   2: 0000000000000000000000001000000:9C40 00000000000000000000000001000000:6D70 01 00000000:00000000 00:00000000 00000000  1000        0 654 1", true, false},
        {"a non-digit inside the address", "   2: 0000000000000000000000000100000G:9C40 00000000000000000000000001000000:6D70 01 00000000:00000000 00:00000000 00000000  1000        0 654 1", true, false},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.why);
        uid_t uid = 4242;
        EXPECT_EQ(peeruidline(r.line, r.ipv6quad ? quad6() : quad(), uid), r.found);
        if (r.found) {
            EXPECT_EQ(uid, 1000u);
        }
    }
}

// A socket address for "127.0.0.1", "::1" or "::ffff:127.0.0.1" and port.
sockaddr_storage addressof(const char *address, uint16_t port, socklen_t &len)
{
    sockaddr_storage ss{};
    auto &in = reinterpret_cast<sockaddr_in &>(ss);
    auto &in6 = reinterpret_cast<sockaddr_in6 &>(ss);
    if (::inet_pton(AF_INET, address, &in.sin_addr) == 1) {
        in.sin_family = AF_INET;
        in.sin_port = htons(port);
        len = sizeof in;
    } else {
        EXPECT_EQ(::inet_pton(AF_INET6, address, &in6.sin6_addr), 1) << address;
        in6.sin6_family = AF_INET6;
        in6.sin6_port = htons(port);
        len = sizeof in6;
    }
    return ss;
}

int listener(uint16_t &port, const char *address = "127.0.0.1")
{
    socklen_t len = 0;
    sockaddr_storage sa = addressof(address, 0, len);
    int fd = ::socket(sa.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr *>(&sa), len), 0);
    EXPECT_EQ(::listen(fd, 4), 0);
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&sa), &len);
    port = ntohs(reinterpret_cast<sockaddr_in &>(sa).sin_port); // the same place in both families
    return fd;
}

int connectto(uint16_t port, const char *address = "127.0.0.1")
{
    socklen_t len = 0;
    sockaddr_storage sa = addressof(address, port, len);
    int fd = ::socket(sa.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&sa), len) == 0)
        return fd;
    ::close(fd);
    return -1;
}

bool hasipv6loopback()
{
    int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    socklen_t len = 0;
    sockaddr_storage sa = addressof("::1", 0, len);
    bool ok = ::bind(fd, reinterpret_cast<sockaddr *>(&sa), len) == 0;
    ::close(fd);
    return ok;
}

struct lookups {
    bool diag, proc;
    uid_t diaguid = 4242, procuid = 4242;
};

lookups lookup(int fd)
{
    peerquad q;
    EXPECT_TRUE(peerquadof(fd, q));
    lookups l{};
    l.diag = peeruiddiag(q, l.diaguid);
    l.proc = peeruidproc(q, l.procuid);
    return l;
}

TEST(peeruid, ownConnection)
{
    uint16_t port = 0;
    int lfd = listener(port);
    int c = connectto(port);
    ASSERT_GE(c, 0);
    int s = ::accept4(lfd, nullptr, nullptr, SOCK_CLOEXEC);
    ASSERT_GE(s, 0);
    lookups l = lookup(s);
    EXPECT_TRUE(l.diag);
    EXPECT_EQ(l.diaguid, ::geteuid());
    EXPECT_TRUE(l.proc);
    EXPECT_EQ(l.procuid, ::geteuid());
    EXPECT_EQ(admitlocalpeer(s), s);
    ::close(s);
    ::close(c);
    ::close(lfd);
}

TEST(peeruid, ownConnectionOverIpv6AndIpv4Mapped)
{
    if (!hasipv6loopback())
        GTEST_SKIP() << "no IPv6 loopback on this system";
    const struct {
        const char *why;
        const char *listenon, *connectto;
    } rows[] = {
        {"the IPv6 loopback", "::1", "::1"},
        // The client's socket is IPv6; our end of the connection is a plain IPv4 one.
        {"an IPv6 client socket reaching 127.0.0.1", "127.0.0.1", "::ffff:127.0.0.1"},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.why);
        uint16_t port = 0;
        int lfd = listener(port, r.listenon);
        int c = connectto(port, r.connectto);
        ASSERT_GE(c, 0);
        int s = ::accept4(lfd, nullptr, nullptr, SOCK_CLOEXEC);
        ASSERT_GE(s, 0);
        lookups l = lookup(s);
        EXPECT_TRUE(l.diag);
        EXPECT_EQ(l.diaguid, ::geteuid());
        EXPECT_TRUE(l.proc);
        EXPECT_EQ(l.procuid, ::geteuid());
        EXPECT_EQ(admitlocalpeer(s), s);
        // The same connection from the client's side: its server is ours.
        EXPECT_TRUE(ownlocalserver(c, 0));
        ::close(s);
        ::close(c);
        ::close(lfd);
    }
}

constexpr uid_t STRANGER = 65534;

// A child that connects as STRANGER; with holdopen it keeps the socket until the parent
// closes the pipe, else it exits at once (closing it).
pid_t strangerclient(uint16_t port, bool holdopen, int &release, const char *address = "127.0.0.1")
{
    int p[2];
    EXPECT_EQ(::pipe(p), 0);
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(p[1]);
        if (::setresgid(STRANGER, STRANGER, STRANGER) != 0 || ::setresuid(STRANGER, STRANGER, STRANGER) != 0)
            ::_exit(2);
        int fd = connectto(port, address);
        if (fd < 0)
            ::_exit(3);
        char c;
        if (holdopen && ::read(p[0], &c, 1) < 0)
            ::_exit(4);
        ::_exit(0);
    }
    ::close(p[0]);
    release = p[1];
    return pid;
}

TEST(peeruid, anotherUserIsRefused)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to connect as another uid";
    const char *const addresses[] = {"127.0.0.1", "::1", "::ffff:127.0.0.1"};
    for (const char *address : addresses) {
        SCOPED_TRACE(address);
        if (std::strchr(address, ':') != nullptr && !hasipv6loopback())
            continue;
        uint16_t port = 0;
        int lfd = listener(port, std::strcmp(address, "::1") == 0 ? "::1" : "127.0.0.1");
        int release = -1;
        pid_t pid = strangerclient(port, true, release, address);
        int s = ::accept4(lfd, nullptr, nullptr, SOCK_CLOEXEC);
        ASSERT_GE(s, 0);
        lookups l = lookup(s);
        EXPECT_TRUE(l.diag);
        EXPECT_EQ(l.diaguid, STRANGER);
        EXPECT_TRUE(l.proc);
        EXPECT_EQ(l.procuid, STRANGER);
        EXPECT_EQ(admitlocalpeer(s), -1);
        ::close(release);
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_EQ(status, 0);
        ::close(lfd);
    }
}

// A child that listens on 127.0.0.1 as STRANGER, writes its port to the pipe, and with
// accepting set accepts one connection; it keeps everything until the parent closes
// release.
pid_t strangerserver(bool accepting, uint16_t &port, int &release)
{
    int ready[2], hold[2];
    EXPECT_EQ(::pipe(ready), 0);
    EXPECT_EQ(::pipe(hold), 0);
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(ready[0]);
        ::close(hold[1]);
        if (::setresgid(STRANGER, STRANGER, STRANGER) != 0 || ::setresuid(STRANGER, STRANGER, STRANGER) != 0)
            ::_exit(2);
        uint16_t p = 0;
        int lfd = listener(p);
        if (::write(ready[1], &p, sizeof p) != sizeof p)
            ::_exit(3);
        int s = accepting ? ::accept4(lfd, nullptr, nullptr, SOCK_CLOEXEC) : 0;
        char c;
        if (s < 0 || ::read(hold[0], &c, 1) < 0)
            ::_exit(4);
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(hold[0]);
    EXPECT_EQ(::read(ready[0], &port, sizeof port), static_cast<ssize_t>(sizeof port));
    ::close(ready[0]);
    release = hold[1];
    return pid;
}

// The client's side: the server it reached is another user's, whether that program has
// accepted the connection yet or never does.
TEST(peeruid, anotherUsersServerIsNotOurs)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to listen as another uid";
    for (bool accepting : {true, false}) {
        SCOPED_TRACE(accepting ? "a server that accepts" : "a server that never accepts");
        uint16_t port = 0;
        int release = -1;
        pid_t pid = strangerserver(accepting, port, release);
        int c = connectto(port);
        ASSERT_GE(c, 0);
        EXPECT_FALSE(ownlocalserver(c, 200));
        ::close(c);
        ::close(release);
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_EQ(status, 0);
    }
}

// A peer that connects and closes before the accept leaves an entry the kernel reports
// with uid 0; it must not be taken for root.
TEST(peeruid, closedPeerIsNotRoot)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to connect as another uid";
    uint16_t port = 0;
    int lfd = listener(port);
    int release = -1;
    pid_t pid = strangerclient(port, false, release);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_EQ(status, 0);
    ::close(release);
    int s = ::accept4(lfd, nullptr, nullptr, SOCK_CLOEXEC);
    ASSERT_GE(s, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(50)); // the FIN is acknowledged
    lookups l = lookup(s);
    EXPECT_TRUE(!l.diag || l.diaguid == STRANGER) << "diagnostics gave uid " << l.diaguid;
    EXPECT_TRUE(!l.proc || l.procuid == STRANGER) << "/proc/net/tcp gave uid " << l.procuid;
    EXPECT_EQ(admitlocalpeer(s), -1);
    ::close(lfd);
}

TEST(peeruid, notASocketOrNegative)
{
    EXPECT_EQ(admitlocalpeer(-1), -1);
    int p[2];
    ASSERT_EQ(::pipe(p), 0);
    uid_t uid = 0;
    EXPECT_FALSE(peeruid(p[0], uid));
    EXPECT_EQ(admitlocalpeer(p[0]), -1) << "an unknown peer is refused";
    ::close(p[1]);
}

} // namespace
