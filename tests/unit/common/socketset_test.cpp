#include "common/socketset.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {
struct pairs {
    std::vector<int> fds;
    explicit pairs(int n)
    {
        for (int i = 0; i < n; ++i) {
            int sv[2];
            EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
            fds.push_back(sv[0]);
            fds.push_back(sv[1]);
        }
    }
    ~pairs()
    {
        for (int fd : fds)
            ::close(fd);
    }
};
} // namespace

TEST(socketset, addsonlywhenabsentandroomremains)
{
    pairs p(40); // 80 descriptors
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
    pairs p(2);
    int quiet = p.fds[0], loud = p.fds[2], peer = p.fds[3];
    ASSERT_EQ(::write(peer, "x", 1), 1);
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
    pairs p(1);
    socketset s;
    s.clear();
    s.addread(p.fds[0]);
    ::close(p.fds[1]);
    p.fds[1] = ::dup(p.fds[0]); // keep the destructor's close count balanced
    ASSERT_EQ(s.wait(100), 1);
    EXPECT_TRUE(s.isread(p.fds[0]));
}

TEST(socketset, timeoutreportszeroandemptiessets)
{
    pairs p(1);
    socketset s;
    s.clear();
    s.addread(p.fds[0]);
    EXPECT_EQ(s.wait(0), 0);
    EXPECT_FALSE(s.isread(p.fds[0]));
}

// A socket closed after the wait leaves no readiness behind for the socket that takes its
// number; one closed before the wait is not polled at all (poll() would report POLLNVAL).
TEST(socketset, closedsocketleavesnoreadinessforitsnumber)
{
    pairs p(1);
    int sv[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
    int gone = sv[0];
    ::close(sv[1]); // the peer hangs up: gone is readable and writable
    socketset s;
    s.clear();
    s.addread(gone);
    s.addwrite(gone);
    s.addexcept(gone);
    ASSERT_EQ(s.wait(100), 1);
    ASSERT_TRUE(s.isread(gone));
    int number = gone;
    closewatched(gone);
    EXPECT_EQ(gone, -1);
    int fresh = ::dup(p.fds[0]); // quiet, and given the number just freed
    ASSERT_EQ(fresh, number);
    EXPECT_FALSE(s.isread(fresh));
    EXPECT_FALSE(s.iswrite(fresh));
    EXPECT_FALSE(s.isexcept(fresh));
    EXPECT_EQ(s.count(socketset::READ), 0);

    // Closed between building the sets and the wait: nothing is reported for it.
    s.clear();
    s.addread(fresh);
    s.addread(p.fds[0]);
    closewatched(fresh);
    EXPECT_EQ(s.wait(0), 0);
    EXPECT_EQ(s.count(socketset::READ), 0);
    // Its entry is taken again: a full set that forgets one socket has room for one more.
    pairs many(33); // 66 descriptors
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
