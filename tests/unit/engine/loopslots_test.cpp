// Who gets a slot, through the real loop: both loopback addresses and an IPv4 client on an
// IPv6 socket are served; connections that never send a request give their slots up (by
// the idle limit, or to a newer connection when the pool is full); an accept that runs out
// of descriptors does not make the loop spin.
#include "loopfixture.h"

#include "gateway/engine/browserconn.h"
#include "gateway/engine/listeners.h"
#include "gateway/engine/network.h"

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

using loopslots = loopfixture;

const std::string OK2 = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
const std::string GET = "GET / HTTP/1.1\r\n\r\n";

// A blocking IPv6 client to address:port, with a receive timeout; -1 when it cannot connect.
int client6(const char *address, int port, int timeoutms = 5000)
{
    int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in6 sa{};
    sa.sin6_family = AF_INET6;
    sa.sin6_port = htons(static_cast<uint16_t>(port));
    ::inet_pton(AF_INET6, address, &sa.sin6_addr);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0) {
        ::close(fd);
        return -1;
    }
    timeval tv{timeoutms / 1000, (timeoutms % 1000) * 1000};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    return fd;
}

// Whether this system has an IPv6 loopback at all, asked of the system, not of the loop.
bool systemhasipv6loopback()
{
    int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_in6 sa{};
    sa.sin6_family = AF_INET6;
    sa.sin6_addr = in6addr_loopback;
    bool ok = ::bind(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) == 0;
    ::close(fd);
    return ok;
}

std::string exchangeon(int fd, const std::string &request, std::size_t replylen)
{
    sendtext(fd, request);
    std::string got = readn(fd, replylen);
    ::close(fd);
    return got;
}

TEST_F(loopslots, servesBothLoopbacksAndIpv4OnAnIpv6Socket)
{
    if (!systemhasipv6loopback())
        GTEST_SKIP() << "no IPv6 loopback on this system";
    EXPECT_TRUE(listeningipv6());
    const struct {
        const char *why;
        const char *address;
    } rows[] = {
        {"the IPv6 loopback, where a browser tries localhost first", "::1"},
        {"an IPv4-mapped address (a Java client's default socket)", "::ffff:127.0.0.1"},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.why);
        int fd = client6(r.address, port);
        ASSERT_GE(fd, 0);
        gate0.script({OK2});
        EXPECT_EQ(exchangeon(fd, GET, OK2.size()), OK2);
    }
}

TEST_F(loopslots, slotsWithoutARequestAreClosedAfterTheIdleLimit)
{
    // A head begun before the others connect: its slot works, and outlives their limit.
    int begun = client(3 * SLOT_IDLE_MS);
    sendtext(begun, "GET / HTTP/1.1\r\n");
    int fresh = client(3 * SLOT_IDLE_MS);
    int keptalive = client(3 * SLOT_IDLE_MS);
    gate0.script({OK2});
    sendtext(keptalive, GET);
    ASSERT_EQ(readn(keptalive, OK2.size()), OK2);
    // A connection that never sends a byte, and one kept alive after its reply, both end.
    for (int fd : {fresh, keptalive}) {
        bool closed = false;
        EXPECT_EQ(readtoend(fd, closed), "");
        EXPECT_TRUE(closed) << "an idle connection still held after three idle limits";
        ::close(fd);
    }
    gate0.script({OK2});
    sendtext(begun, "\r\n");
    EXPECT_EQ(readn(begun, OK2.size()), OK2);
    ::close(begun);
}

TEST_F(loopslots, aFullPoolGivesTheLongestIdleSlotToANewConnection)
{
    // 32 connections idle after one exchange each (which also makes sure the loop took each
    // in before the next came), then 8 silent ones, as a page's preconnects: each new one
    // takes the slot of the connection that has waited longest, the first 8 in turn.
    int fds[40];
    for (int i = 0; i < 32; ++i) {
        fds[i] = client(3000);
        gate0.script({OK2});
        sendtext(fds[i], GET);
        ASSERT_EQ(readn(fds[i], OK2.size()), OK2) << i;
    }
    for (int i = 32; i < 40; ++i) {
        SCOPED_TRACE(i);
        fds[i] = client(3000);
        bool closed = false;
        EXPECT_EQ(readtoend(fds[i - 32], closed), "");
        EXPECT_TRUE(closed) << "connection " << i - 32 << " kept its slot";
        ::close(fds[i - 32]);
    }
    // The owner's own connection still gets a slot (the 9th one's), and every held one,
    // silent or kept alive, is served.
    gate0.script({OK2});
    EXPECT_EQ(exchangeon(client(), GET, OK2.size()), OK2);
    bool closed = false;
    EXPECT_EQ(readtoend(fds[8], closed), "");
    EXPECT_TRUE(closed);
    for (int i = 9; i < 40; ++i) {
        SCOPED_TRACE(i);
        gate0.script({OK2});
        sendtext(fds[i], GET);
        EXPECT_EQ(readn(fds[i], OK2.size()), OK2);
    }
    for (int i = 8; i < 40; ++i)
        ::close(fds[i]);
}

// Cycles the loop makes over a stretch in which it has nothing it can do.
long cyclesover(std::chrono::milliseconds stretch)
{
    const long before = networkcycles();
    std::this_thread::sleep_for(stretch);
    return networkcycles() - before;
}

TEST_F(loopslots, runningOutOfDescriptorsDoesNotSpin)
{
    ASSERT_TRUE(eventually([] { return networkcycles() > 0; }));
    cyclesover(std::chrono::milliseconds(100));
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    // The client's socket exists before the limit; then no descriptor is left for the accept.
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    int lowest = ::dup(0);
    ASSERT_GE(lowest, 0);
    ::close(lowest);
    rlimit tight = saved;
    tight.rlim_cur = static_cast<rlim_t>(lowest);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(port));
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int connected = ::connect(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa);
    // The queued connection keeps the listener readable while every accept fails: a loop that
    // waits on it again at once makes many thousands of cycles in this stretch.
    long cycles = cyclesover(std::chrono::milliseconds(500));
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
    ASSERT_EQ(connected, 0);
    EXPECT_LT(cycles, 50) << "the loop spun on a listener it could not accept from";
    // With descriptors back the waiting connection is accepted and served.
    timeval tv{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    gate0.script({OK2});
    EXPECT_EQ(exchangeon(fd, GET, OK2.size()), OK2);
}

} // namespace
