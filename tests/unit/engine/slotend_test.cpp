// One slot on a socket pair, driven cycle by cycle as the loop drives it: whatever the slot
// is doing, the browser shutting its end frees the slot and ends its lease, even while
// another descriptor still holds the browser's socket. A close alone ends the stream only
// when the last holder lets go, which may be a moment later than the close; the engine's
// fuzz harness shuts the browser's end for that reason and relies on what is checked here.
#include "scriptedchannel.h"

#include "common/netio.h"
#include "common/socketset.h"
#include "gateway/engine/browserconn.h"
#include "gateway/engine/channelpool.h"
#include "gateway/token/gatesettings.h"

#include "testnet.h"

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>

namespace {

struct endcase {
    const char *name;
    std::string sent; // what the browser sends before it leaves
    slotstate before; // where that leaves the slot
    bool leased;      // whether the slot holds a channel then
};

const endcase CASES[] = {
    {"no request yet", "", slotstate::REQUEST_HEADER, false},
    {"part of a head", "GET / HTTP/1.1\r\nAccept: te", slotstate::REQUEST_HEADER, false},
    {"waiting for the reply", "GET / HTTP/1.1\r\n\r\n", slotstate::RESPONSE_HEADER, true},
    {"draining after a refusal", "\x01 / HTTP/1.1\r\n\r\n", slotstate::DRAIN, false},
};

// waitms bounds the wait for the socket (it ends the moment the socket reports).
void cycle(socketset &sets, browserconn &slot, int peer, int waitms)
{
    sets.clear();
    slot.addconnfds(sets);
    sets.wait(waitms);
    slot.handleconn(sets);
    char sink[4096];
    while (peer >= 0 && netio::recvsome(peer, sink, sizeof sink) > 0) {
    }
}

TEST(slotend, theBrowserShuttingItsEndFreesTheSlotInEveryState)
{
    resetgatesettings();
    scriptedchannel gate0{1}, gate1{1}, gate2{1}, aux{1}, local{0};
    scriptedchannel *gates[] = {&gate0, &gate1, &gate2};
    for (int i = 0; i < 3; ++i)
        netchannels.setsecure(i, gates[i]);
    netchannels.setsecure(AUX_CHANNEL_ID, &aux);
    netchannels.setlocal(&local);
    gate0.hold(true); // the reply never comes: the slot waits for it
    socketset sets;
    for (const endcase &c : CASES) {
        SCOPED_TRACE(c.name);
        gate0.script({"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"});
        int pair[2];
        ASSERT_TRUE(testnet::streampair(pair));
        int at = acceptconn(pair[0]);
        ASSERT_GE(at, 0);
        browserconn &slot = browserconns[at];
        if (!c.sent.empty()) {
            ASSERT_EQ(netio::sendsome(pair[1], c.sent.data(), c.sent.size()), static_cast<netio::iosize>(c.sent.size()));
        }
        for (int i = 0; i < 3; ++i)
            cycle(sets, slot, pair[1], 0);
        ASSERT_EQ(slot.state, c.before);
        EXPECT_EQ(gate0.inuse, c.leased);
        gate0.clearcounts();

        // Someone else holds the browser's socket a while: its close does not end the stream.
        int holder = ::dup(pair[1]);
        ASSERT_GE(holder, 0);
        netio::shutdownsend(pair[1]);
        netio::closefd(pair[1]);
        cycle(sets, slot, -1, 200);
        EXPECT_EQ(slot.state, slotstate::FREE);
        EXPECT_FALSE(gate0.inuse);
        EXPECT_EQ(gate0.resets(1), c.leased ? 1 : 0); // a cut exchange is reset with force
        ::close(holder);
        closeallconns();
    }
    netchannels.clear();
    resetgatesettings();
}

} // namespace
