// Owner lookup of the peer of a loopback connection: the /proc/net/tcp line reader on lines
// as the kernel prints them, and both lookups on real connections - our own, one made by
// another uid (when the test runs as root, as scripts/test does), and one whose peer has
// already closed, which must not pass for root.
#include "common/peeruid.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// 127.0.0.1:40000 (the peer) connected to 127.0.0.1:28016 (us).
peerquad quad()
{
    return {htonl(INADDR_LOOPBACK), htons(28016), htonl(INADDR_LOOPBACK), htons(40000)};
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

int listener(uint16_t &port)
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa), 0);
    EXPECT_EQ(::listen(fd, 4), 0);
    socklen_t len = sizeof sa;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&sa), &len);
    port = ntohs(sa.sin_port);
    return fd;
}

int connectto(uint16_t port)
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sa.sin_port = htons(port);
    return ::connect(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) == 0 ? fd : -1;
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

constexpr uid_t STRANGER = 65534;

// A child that connects as STRANGER; with holdopen it keeps the socket until the parent
// closes the pipe, else it exits at once (closing it).
pid_t strangerclient(uint16_t port, bool holdopen, int &release)
{
    int p[2];
    EXPECT_EQ(::pipe(p), 0);
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(p[1]);
        if (::setresgid(STRANGER, STRANGER, STRANGER) != 0 || ::setresuid(STRANGER, STRANGER, STRANGER) != 0)
            ::_exit(2);
        int fd = connectto(port);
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
    uint16_t port = 0;
    int lfd = listener(port);
    int release = -1;
    pid_t pid = strangerclient(port, true, release);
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
