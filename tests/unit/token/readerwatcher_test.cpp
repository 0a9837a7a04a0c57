// The reader watcher against a scripted pcscd: which absences become a removal event (a
// glitch and a pcscd restart do not, a card or reader that stays away does), and that a
// stop returns whenever it comes, also when pcsc-lite drops its cancel.
#include "fakereaders.h"

#include "gateway/token/readergrace.h"
#include "gateway/token/readerwatcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <random>
#include <thread>

namespace {

using namespace std::chrono_literals;

const std::string TOKEN = "Corvalent KARVEX Virtual 00 00";
const std::string OTHER = "Generic CCID Reader 01 00";

// Short limits so that every grace passes within a test; the logic does not depend on them.
constexpr watchtimes FAST{50, 200, 800, 20};

bool waitfor(const std::function<bool()> &done, std::chrono::milliseconds limit)
{
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
        if (done())
            return true;
        std::this_thread::sleep_for(5ms);
    }
    return done();
}

// Stops the watcher on another thread; true when the stop returned within the limit. A stop
// that hangs is freed by a reader change (which ends any wait) so the test can go on.
bool stopreturns(readerwatcher &watcher, std::chrono::milliseconds limit)
{
    auto stopped = std::async(std::launch::async, [&] { watcher.stop(); });
    if (stopped.wait_for(limit) == std::future_status::ready)
        return true;
    for (int k = 0; stopped.wait_for(50ms) != std::future_status::ready; ++k)
        fakereaders::setreader("Unstick " + std::to_string(k), false);
    return false;
}

struct scenario {
    const char *why;
    std::function<void()> steps;
    int events;
};

TEST(ReaderWatcher, OnlyAnAbsenceThatLastsIsARemoval)
{
    const scenario cases[] = {
        {"card back within the grace",
         [] {
             fakereaders::setreader(TOKEN, false);
             std::this_thread::sleep_for(60ms);
             fakereaders::setreader(TOKEN, true);
         },
         0},
        {"card stays away", [] { fakereaders::setreader(TOKEN, false); }, 1},
        {"reader gone", [] { fakereaders::removereader(TOKEN); }, 1},
        {"reader gone and back with its card within the grace",
         [] {
             fakereaders::removereader(TOKEN);
             std::this_thread::sleep_for(60ms);
             fakereaders::setreader(TOKEN, true);
         },
         0},
        {"another reader's card stays away: the ping decides", [] { fakereaders::setreader(OTHER, false); }, 1},
        {"pcscd restarted, the token back",
         [] {
             fakereaders::setservice(false);
             std::this_thread::sleep_for(150ms);
             fakereaders::setservice(true);
         },
         0},
        {"pcscd restarted, the token reader back without its card",
         [] {
             fakereaders::setservice(false);
             fakereaders::setreader(TOKEN, false);
             std::this_thread::sleep_for(150ms);
             fakereaders::setservice(true);
         },
         1},
        {"pcscd gone for good", [] { fakereaders::setservice(false); }, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        fakereaders::reset();
        fakereaders::setreader(TOKEN, true);
        fakereaders::setreader(OTHER, true);
        std::atomic<int> events{0};
        readerwatcher watcher([&] { ++events; }, FAST);
        watcher.start();
        std::this_thread::sleep_for(100ms); // the watcher has learnt the states
        c.steps();
        // Everything pending has fallen due well within this.
        std::this_thread::sleep_for(std::chrono::milliseconds(FAST.restart + FAST.glitch + 400));
        EXPECT_EQ(events.load(), c.events);
        EXPECT_TRUE(stopreturns(watcher, 3s));
    }
}

TEST(ReaderWatcher, TakesANewContextAfterAPcscdRestart)
{
    fakereaders::reset();
    fakereaders::setreader(TOKEN, true);
    std::atomic<int> events{0};
    readerwatcher watcher([&] { ++events; }, FAST);
    watcher.start();
    ASSERT_TRUE(waitfor([] { return fakereaders::establishes() == 1; }, 2s));
    fakereaders::setservice(false);
    std::this_thread::sleep_for(100ms);
    fakereaders::setservice(true);
    ASSERT_TRUE(waitfor([] { return fakereaders::establishes() >= 2 && fakereaders::opencontexts() == 1; }, 2s));
    // The new context watches: a card that stays away now is seen.
    fakereaders::setreader(TOKEN, false);
    EXPECT_TRUE(waitfor([&] { return events.load() == 1; }, 3s));
    EXPECT_TRUE(stopreturns(watcher, 3s));
    EXPECT_EQ(fakereaders::opencontexts(), 0);
}

TEST(ReaderWatcher, AStopWhoseCancelIsLostBetweenTwoWaitsReturns)
{
    // Default limits: the watcher as the program runs it.
    fakereaders::reset();
    fakereaders::setreader(TOKEN, true);
    fakereaders::setreader(OTHER, true);
    readerwatcher watcher([] {});
    watcher.start();
    ASSERT_TRUE(waitfor([] { return fakereaders::establishes() == 1; }, 2s));
    std::this_thread::sleep_for(100ms);

    // The other reader leaves; while the watcher lists the readers again (between two
    // waits) the stop comes, and its cancel finds no wait to end.
    std::future<bool> stopped;
    fakereaders::betweenwaits([&] {
        fakereaders::betweenwaits(nullptr);
        stopped = std::async(std::launch::async, [&] { return stopreturns(watcher, 3s); });
        waitfor([] { return fakereaders::cancels() > 0; }, 2s);
    });
    fakereaders::removereader(OTHER);
    ASSERT_TRUE(waitfor([&] { return stopped.valid(); }, 2s));
    EXPECT_TRUE(stopped.get()) << "the stop hung on a lost cancel";
    EXPECT_EQ(fakereaders::droppedcancels(), 1) << "the cancel really came between two waits";
}

TEST(ReaderWatcher, AStopJustBeforeALongWaitReturns)
{
    // The removal is handed on just before the next wait; the stop comes from there, so its
    // first cancel finds no wait to end, and the wait that follows has no short limit.
    fakereaders::reset();
    fakereaders::setreader(TOKEN, true);
    std::future<bool> stopped;
    std::atomic<bool> stopasked{false};
    readerwatcher *self = nullptr;
    readerwatcher watcher(
        [&] {
            if (stopped.valid())
                return;
            stopped = std::async(std::launch::async, [&] { return stopreturns(*self, 3s); });
            waitfor([] { return fakereaders::cancels() > 0; }, 2s);
            stopasked = true;
        },
        watchtimes{600000, 50, 800, 20});
    self = &watcher;
    watcher.start();
    ASSERT_TRUE(waitfor([] { return fakereaders::establishes() == 1; }, 2s));
    std::this_thread::sleep_for(100ms);
    fakereaders::setreader(TOKEN, false);
    ASSERT_TRUE(waitfor([&] { return stopasked.load(); }, 3s));
    EXPECT_TRUE(stopped.get()) << "the stop waited for the long wait";
    EXPECT_GE(fakereaders::droppedcancels(), 1) << "the first cancel really found no wait";
}

TEST(ReaderWatcher, StopsPromptlyAtAnyMoment)
{
    std::mt19937 random(14);
    for (int round = 0; round < 150; ++round) {
        SCOPED_TRACE(round);
        fakereaders::reset();
        fakereaders::setreader(TOKEN, true);
        readerwatcher watcher([] {});
        watcher.start();
        // A token pull is a burst: the card, then the reader; then it comes back.
        std::atomic<bool> churn{true};
        std::thread puller([&churn, seed = random()] {
            std::mt19937 pulls(seed);
            while (churn) {
                fakereaders::setreader(TOKEN, false);
                fakereaders::removereader(TOKEN);
                std::this_thread::sleep_for(std::chrono::microseconds(pulls() % 3000));
                fakereaders::setreader(TOKEN, true);
                std::this_thread::sleep_for(std::chrono::microseconds(pulls() % 3000));
            }
        });
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 20000));
        churn = false;
        puller.join();
        ASSERT_TRUE(stopreturns(watcher, 3s));
    }
}

// The grace itself, on virtual time.
TEST(ReaderGrace, DueOnlyWhenNothingCameBackInTime)
{
    readergrace grace(2000, 10000);
    EXPECT_EQ(grace.untilnext(0), -1);
    grace.absent(TOKEN, 1000);
    grace.absent(TOKEN, 1500); // the first absence keeps its deadline
    EXPECT_EQ(grace.untilnext(1000), 2000);
    EXPECT_FALSE(grace.due(2999));
    EXPECT_TRUE(grace.due(3000));
    EXPECT_FALSE(grace.due(3001)) << "one event per absence";

    grace.absent(TOKEN, 4000);
    grace.seen(TOKEN, false); // still without a card
    grace.seen(OTHER, true);  // another reader's card settles nothing here
    EXPECT_FALSE(grace.due(5999));
    grace.seen(TOKEN, true);
    EXPECT_FALSE(grace.due(7000));
    EXPECT_EQ(grace.untilnext(7000), -1);

    // A lost service waits longer, for any token reader with a card.
    grace.absent(OTHER, 8000);
    grace.servicelost(8500);
    EXPECT_FALSE(grace.due(12000)) << "the restart replaced the pending absence";
    grace.seen(OTHER, true);
    EXPECT_FALSE(grace.due(18000));
    EXPECT_TRUE(grace.due(18500)) << "no token reader came back";
    grace.servicelost(20000);
    grace.seen("Corvalent KARVEX Virtual 00 01", true);
    EXPECT_FALSE(grace.due(40000));

    // A name too long to keep cannot be waited for: it counts at once.
    std::string longname(300, 'x');
    grace.absent(longname, 50000);
    EXPECT_EQ(grace.untilnext(50000), 0);
    EXPECT_TRUE(grace.due(50000));
}

} // namespace
