// The loop at rest: with nothing to do it makes no cycles at all, and whatever must reach it
// (a stop, another thread's wake, a slot's clock deadline) still does, with no timer behind
// it to paper over a missed wake.
#include "loopfixture.h"

#include "gateway/engine/network.h"
#include "gateway/engine/ownreplies.h"

#include <chrono>
#include <dirent.h>
#include <future>
#include <thread>
#include <unistd.h>

namespace {

using loopidle = loopfixture;

const std::string OK2 = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";

// Cycles the loop makes over a quiet stretch; a timer-driven loop makes one every few
// milliseconds, a sleeping one none.
long quietcycles()
{
    const long before = networkcycles();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return networkcycles() - before;
}

// Lets the loop finish what its start left (a wake from the last stop is one cycle).
void settle()
{
    ASSERT_TRUE(eventually([] { return networkcycles() > 0; }));
    quietcycles();
}

int openfds()
{
    int n = 0;
    if (DIR *d = ::opendir("/proc/self/fd")) {
        while (::readdir(d) != nullptr)
            ++n;
        ::closedir(d);
    }
    return n;
}

TEST_F(loopidle, makesNoCyclesWhileNothingHappens)
{
    settle();
    EXPECT_EQ(quietcycles(), 0);
    // A finished exchange leaves nothing pending behind it either.
    gate0.script({OK2});
    int fd = client();
    sendtext(fd, "GET / HTTP/1.1\r\nHost: localhost:28016\r\n\r\n");
    EXPECT_EQ(readn(fd, OK2.size()), OK2);
    settle(); // the cycle that began as the reply left may still be counted
    EXPECT_EQ(quietcycles(), 0);
    ::close(fd);
}

TEST_F(loopidle, stopReachesASleepingLoop)
{
    settle();
    ASSERT_EQ(quietcycles(), 0);
    auto stopped = std::async(std::launch::async, [] { return stopnetwork(); });
    const bool ended = stopped.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    EXPECT_TRUE(ended);
    if (!ended) {
        ::close(client()); // lets the stuck stop finish so the test can end
        stopped.wait();
    }
}

TEST_F(loopidle, aWakeFromAnotherThreadEndsTheWait)
{
    settle();
    ASSERT_EQ(quietcycles(), 0);
    const long before = networkcycles();
    std::thread([] { wakenetwork(); }).join();
    EXPECT_TRUE(eventually([&] { return networkcycles() > before; }));
    EXPECT_EQ(quietcycles(), 0); // the wake is used up, not left ringing
}

TEST_F(loopidle, aReplyLargerThanTheSlotIsFetchedWithoutAnyTimer)
{
    // The channel keeps what the slot cannot take yet; only the slot's room, freed by the
    // browser's reads, says when to fetch the rest.
    const std::string body(3 * 40000, 'r');
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    gate0.script({head + body});
    int fd = client();
    sendtext(fd, "GET / HTTP/1.1\r\nHost: localhost:28016\r\n\r\n");
    EXPECT_EQ(readn(fd, head.size() + body.size()), head + body);
    ::close(fd);
}

TEST_F(loopidle, aRefusedConnectionLeftOpenEndsWhenItsDrainDoes)
{
    // The browser never closes and never sends again: only the slot's own deadline can end
    // the connection, so it must bound the loop's sleep.
    const int before = openfds();
    int fd = client();
    sendtext(fd, "GET / HTTP/1.1\r\nHost: elsewhere.example\r\n\r\n");
    bool closed = false;
    EXPECT_EQ(readtoend(fd, closed), std::string(ownreplytext(403)));
    EXPECT_TRUE(closed);
    EXPECT_TRUE(eventually([&] { return openfds() == before + 1; })); // only our own end is left
    ::close(fd);
}

} // namespace
