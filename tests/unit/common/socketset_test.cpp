#include "common/socketset.h"

#include "common/netio.h"
#include "looppair.h"

#include <gtest/gtest.h>

namespace {
// Waits (up to two seconds) until fd reads as readable: a peer's close has arrived.
bool readable(int fd)
{
    for (int tries = 0; tries < 20; ++tries) {
        socketset probe;
        probe.clear();
        probe.addread(fd);
        if (probe.wait(100) == 1)
            return true;
    }
    return false;
}
} // namespace

TEST(socketset, addsonlywhenabsentandroomremains)
{
    looppairs p(40); // 80 sockets
    socketset s;
    s.clear();
    for (int fd : p.fds)
        s.addread(fd);
    s.addread(p.fds[0]); // already present
    EXPECT_EQ(s.count(socketset::READ), socketset::CAPACITY);
    EXPECT_TRUE(s.isread(p.fds[63]));
    EXPECT_FALSE(s.isread(p.fds[64]));
    s.addread(-1);
    EXPECT_EQ(s.count(socketset::READ), socketset::CAPACITY);
}

TEST(socketset, waitleavesonlyreadysocketsineachset)
{
    looppairs p(2);
    int quiet = p.fds[0], loud = p.fds[2], peer = p.fds[3];
    ASSERT_TRUE(netio::sendall(peer, "x", 1));
    ASSERT_TRUE(looppairs::arrived(loud));
    socketset s;
    s.clear();
    s.addread(quiet);
    s.addread(loud);
    s.addwrite(quiet);
    s.addexcept(quiet);
    EXPECT_TRUE(s.isexcept(quiet));
    ASSERT_GE(s.wait(100), 1);
    EXPECT_FALSE(s.isread(quiet));
    EXPECT_TRUE(s.isread(loud));
    EXPECT_TRUE(s.iswrite(quiet));
    EXPECT_FALSE(s.isexcept(quiet));
    EXPECT_FALSE(s.iswrite(loud)); // never asked for
}

TEST(socketset, closedpeerreadsasreadable)
{
    looppairs p(1);
    socketset s;
    s.clear();
    s.addread(p.fds[0]);
    netio::closefd(p.fds[1]);
    ASSERT_EQ(s.wait(2000), 1);
    EXPECT_TRUE(s.isread(p.fds[0]));
}

TEST(socketset, timeoutreportszeroandemptiessets)
{
    looppairs p(1);
    socketset s;
    s.clear();
    s.addread(p.fds[0]);
    EXPECT_EQ(s.wait(0), 0);
    EXPECT_FALSE(s.isread(p.fds[0]));
}

// A socket closed after the wait leaves no readiness behind for the socket that takes its
// number; one closed before the wait is not waited on at all (poll() would report POLLNVAL,
// Windows' select would fail).
TEST(socketset, closedsocketleavesnoreadinessforitsnumber)
{
    looppairs p(3);
    int gone = p.fds[2];
    netio::closefd(p.fds[3]); // the peer hangs up: gone is readable and writable
    ASSERT_TRUE(readable(gone));
    socketset s;
    s.clear();
    s.addread(gone);
    s.addwrite(gone);
    s.addexcept(gone);
    ASSERT_EQ(s.wait(100), 1);
    ASSERT_TRUE(s.isread(gone));
    int number = gone;
    closewatched(gone);
    p.fds[2] = -1;
    EXPECT_EQ(gone, -1);
    // Whatever socket the system gives that number next starts with no membership.
    EXPECT_FALSE(s.isread(number));
    EXPECT_FALSE(s.iswrite(number));
    EXPECT_FALSE(s.isexcept(number));
    EXPECT_EQ(s.count(socketset::READ), 0);

    // Closed between building the sets and the wait: nothing is reported for it (nor for
    // its peer, which is not watched: its close would make it readable).
    int fresh = p.fds[0];
    s.clear();
    s.addread(fresh);
    s.addread(p.fds[4]);
    closewatched(fresh);
    p.fds[0] = -1;
    EXPECT_EQ(s.wait(0), 0);
    EXPECT_EQ(s.count(socketset::READ), 0);
    // Its entry is taken again: a full set that forgets one socket has room for one more.
    looppairs many(33); // 66 sockets
    s.clear();
    for (int i = 0; i < socketset::CAPACITY; ++i)
        s.addread(many.fds[i]);
    s.forget(many.fds[0]);
    s.addread(many.fds[64]);
    s.addread(many.fds[65]);
    EXPECT_EQ(s.count(socketset::READ), socketset::CAPACITY);
    EXPECT_TRUE(s.isread(many.fds[64]));
    EXPECT_FALSE(s.isread(many.fds[65]));
}
