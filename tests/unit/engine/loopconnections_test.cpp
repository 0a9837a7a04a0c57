// Routing, rewriting, refusals and the life of connections, through the real loop.
#include "loopfixture.h"

#include "common/netio.h"
#include "gateway/engine/network.h"
#include "gateway/engine/ownreplies.h"
#include "gateway/token/gatesettings.h"

#include "testnet.h"

#include <chrono>
#include <cstring>
#include <thread>

namespace {

using loopconnections = loopfixture;

const std::string OK2 = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";

void setnames(const char *local, const char *auxlocal)
{
    gatesettings s = initialgatesettings();
    std::snprintf(s.localaddress, sizeof s.localaddress, "%s", local);
    std::snprintf(s.auxlocaladdress, sizeof s.auxlocaladdress, "%s", auxlocal);
    writegatesettings(s);
}

// One exchange on a fresh connection; returns what the browser got until the close or,
// for keep-alive replies, the reply's bytes.
std::string exchange(const loopfixture &f, const std::string &request, std::size_t replylen)
{
    int fd = f.client();
    sendtext(fd, request);
    std::string got = readn(fd, replylen);
    netio::closefd(fd);
    return got;
}

TEST_F(loopconnections, routesByPathPrefix)
{
    setnames("gate.example", "aux.example");
    const struct {
        const char *target;
        scriptedchannel *channel;
        std::string passed;
    } rows[] = {
        // The local address becomes localaddress on every route, the token's included.
        {"/lumekolocal/index.html", &local, "GET /lumekolocal/index.html HTTP/1.1\r\nHost: gate.example\r\n\r\n"},
        {"/lumekolocalx", &local, "GET /lumekolocalx HTTP/1.1\r\nHost: gate.example\r\n\r\n"},
        {"/auxch/a/b", &aux, "GET /a/b HTTP/1.1\r\nHost: aux.example\r\n\r\n"},
        {"/auxchx", &aux, "GET /x HTTP/1.1\r\nHost: aux.example\r\n\r\n"},
        {"/auxch", &aux, "GET / HTTP/1.1\r\nHost: aux.example\r\n\r\n"},
        {"/auxch?q=1", &aux, "GET /?q=1 HTTP/1.1\r\nHost: aux.example\r\n\r\n"},
        {"/other", &gate0, "GET /other HTTP/1.1\r\nHost: gate.example\r\n\r\n"},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.target);
        std::string before = r.channel->received();
        r.channel->script({OK2});
        const std::string seen = r.channel == &local ? framerefused(OK2) : OK2;
        EXPECT_EQ(exchange(*this, std::string("GET ") + r.target + " HTTP/1.1\r\nHost: localhost:28016\r\n\r\n", seen.size()), seen);
        EXPECT_EQ(r.channel->received().substr(before.size()), r.passed);
    }
}

TEST_F(loopconnections, rewritesHeadsNotBodies)
{
    setnames("gate.example:8443", "aux.example");
    // Request: Referer names the auxiliary address; the body bytes that came with the head
    // keep the local address.
    const std::string request = "POST /auxch/p HTTP/1.1\r\nHost: localhost:28016\r\nReferer: http://localhost:28016/auxch/page\r\n"
                                "Content-Length: 15\r\n\r\nlocalhost:28016";
    const std::string reply = "HTTP/1.1 302 Found\r\nLocation: /login\r\nSet-Cookie: s=1; Path=/\r\n"
                              "Content-Length: 17\r\n\r\ngate.example:8443";
    const std::string seen = "HTTP/1.1 302 Found\r\nLocation: http://localhost:28016/auxch/login\r\n"
                             "Set-Cookie: s=1; Path=/auxch/\r\nContent-Length: 17\r\n\r\ngate.example:8443";
    aux.script({reply});
    EXPECT_EQ(exchange(*this, request, seen.size()), seen);
    EXPECT_EQ(aux.received(), "POST /p HTTP/1.1\r\nHost: aux.example\r\nReferer: http://aux.example/page\r\n"
                              "Content-Length: 15\r\n\r\nlocalhost:28016");
    // Gate route: an absolute Location naming the gate with its port points back here.
    gate0.script({"HTTP/1.1 301 Moved\r\nLocation: https://gate.example:8443/x\r\nSet-Cookie: a=1; Path=/\r\n\r\n"});
    const std::string gateseen = "HTTP/1.1 301 Moved\r\nLocation: https://localhost:28016/x\r\nSet-Cookie: a=1; Path=/\r\n\r\n";
    EXPECT_EQ(exchange(*this, "GET / HTTP/1.1\r\n\r\n", gateseen.size()), gateseen);
}

TEST_F(loopconnections, refusesForeignHostAndOrigin)
{
    const std::string refused = std::string(ownreplytext(403));
    const struct {
        const char *why;
        std::string request;
        bool passes;
    } rows[] = {
        {"foreign Host (DNS rebinding)", "GET / HTTP/1.1\r\nHost: evil.example:28016\r\n\r\n", false},
        {"foreign Host on the local route", "GET /lumekolocal/ HTTP/1.1\r\nHost: evil.example\r\n\r\n", false},
        {"foreign Origin on the local route", "POST /lumekolocal/ HTTP/1.1\r\nHost: localhost:28016\r\nOrigin: http://evil.example\r\nContent-Length: 0\r\n\r\n", false},
        {"opaque Origin on the local route", "GET /lumekolocal/ HTTP/1.1\r\nOrigin: null\r\n\r\n", false},
        {"own Origin on the local route", "GET /lumekolocal/ HTTP/1.1\r\nHost: 127.0.0.1:28016\r\nOrigin: http://127.0.0.1:28016\r\n\r\n", true},
        {"no Host at all (the installer)", "GET /lumekolocal/ HTTP/1.1\r\n\r\n", true},
        // Whatever the method: a WebSocket handshake is a GET with Origin and no Fetch Metadata.
        {"foreign Origin on a GET to the gate route", "GET / HTTP/1.1\r\nHost: LOCALHOST:28016\r\nOrigin: http://evil.example\r\n\r\n", false},
        {"own Origin on a GET to the gate route", "GET / HTTP/1.1\r\nHost: LOCALHOST:28016\r\nOrigin: http://localhost:28016\r\n\r\n", true},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.why);
        std::string localbefore = local.received(), gatebefore = gate0.received();
        if (r.passes) {
            local.script({OK2});
            gate0.script({OK2});
        }
        int fd = client();
        sendtext(fd, r.request);
        if (r.passes) {
            const std::string seen = r.request.find("/lumekolocal") != std::string::npos ? framerefused(OK2) : OK2;
            EXPECT_EQ(readn(fd, seen.size()), seen);
        } else {
            bool closed = false;
            EXPECT_EQ(readtoend(fd, closed), refused);
            EXPECT_TRUE(closed);
            EXPECT_EQ(local.received(), localbefore);
            EXPECT_EQ(gate0.received(), gatebefore);
        }
        netio::closefd(fd);
        if (r.passes) {
            // Drop the reply the other channel did not use.
            (r.request.find("/lumekolocal") != std::string::npos ? gate0 : local).reset(1);
        }
    }
}

TEST_F(loopconnections, keepAliveOnlyOnSoundSecureChannels)
{
    // Local channel: closed after the reply whatever the reply says.
    const std::string keep = "HTTP/1.1 200 OK\r\nConnection: keep-alive\r\nContent-Length: 2\r\n\r\nok";
    local.script({keep});
    int fd = client();
    sendtext(fd, "GET /lumekolocal/ HTTP/1.1\r\n\r\n");
    bool closed = false;
    EXPECT_EQ(readtoend(fd, closed), framerefused(keep));
    EXPECT_TRUE(closed);
    netio::closefd(fd);
    // A failed secure channel (its page delivered): closed too.
    gate0.setfailed(true);
    gate0.script({OK2});
    fd = client();
    sendtext(fd, "GET / HTTP/1.1\r\n\r\n");
    EXPECT_EQ(readtoend(fd, closed), OK2);
    EXPECT_TRUE(closed);
    netio::closefd(fd);
    gate0.setfailed(false);
    // A sound secure channel: the same connection carries three requests, each lease
    // released without abort.
    gate0.clearcounts();
    fd = client();
    for (int i = 0; i < 3; ++i) {
        gate0.script({OK2});
        sendtext(fd, "GET / HTTP/1.1\r\n\r\n");
        EXPECT_EQ(readn(fd, OK2.size()), OK2);
    }
    netio::closefd(fd);
    EXPECT_EQ(gate0.opens(), 3);
    EXPECT_TRUE(eventually([&] { return gate0.resets(0) == 3; }));
    EXPECT_EQ(gate0.resets(1), 0);
}

TEST_F(loopconnections, replySayingTheServerClosesEndsTheChannel)
{
    // A channel whose server closes after the reply is reset at once (forced), so no later
    // request is leased onto a connection the server is closing; the browser still gets
    // the reply whole. Other replies leave the connection for the next lease.
    const struct {
        const char *why;
        std::string reply;
        bool ends;
    } rows[] = {
        {"the close option", "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 2\r\n\r\nok", true},
        {"close among other options, any case",
         "HTTP/1.1 200 OK\r\nconnection: Keep-Alive ,CLOSE\r\nContent-Length: 2\r\n\r\nok", true},
        {"close in a second Connection field",
         "HTTP/1.1 200 OK\r\nConnection: TE\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok", true},
        {"close on a chunked reply", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n2\r\nok\r\n0\r\n\r\n", true},
        {"HTTP/1.0 without keep-alive", "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok", true},
        {"HTTP/1.0 with keep-alive", "HTTP/1.0 200 OK\r\nConnection: keep-alive\r\nContent-Length: 2\r\n\r\nok", false},
        {"HTTP/1.1 keeps by default", OK2, false},
        {"an option that only begins with close", "HTTP/1.1 200 OK\r\nConnection: closed\r\nContent-Length: 2\r\n\r\nok", false},
        {"close in another field's value", "HTTP/1.1 200 OK\r\nX-Connection: close\r\nContent-Length: 2\r\n\r\nok", false},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.why);
        gate0.clearcounts();
        gate0.script({r.reply});
        int fd = client();
        sendtext(fd, "GET / HTTP/1.1\r\n\r\n");
        EXPECT_EQ(readn(fd, r.reply.size()), r.reply);
        EXPECT_TRUE(eventually([&] { return gate0.resets(0) + gate0.resets(1) == 1; }));
        EXPECT_EQ(gate0.resets(1), r.ends ? 1 : 0);
        EXPECT_EQ(gate0.resets(0), r.ends ? 0 : 1);
        netio::closefd(fd);
    }
}

TEST_F(loopconnections, browserLeavingReleasesWithAbort)
{
    gate0.hold(true);
    gate0.script({OK2});
    int fd = client();
    sendtext(fd, "GET / HTTP/1.1\r\n\r\n");
    ASSERT_TRUE(eventually([&] { return !gate0.received().empty(); }));
    netio::closefd(fd);
    EXPECT_TRUE(eventually([&] { return gate0.resets(1) == 1; }));
    EXPECT_EQ(gate0.resets(0), 0);
}

TEST_F(loopconnections, idleChannelThatTakesNothingCloses)
{
    gate0.setidle(true);
    int fd = client();
    sendtext(fd, "GET / HTTP/1.1\r\n\r\n");
    bool closed = false;
    EXPECT_EQ(readtoend(fd, closed), "");
    EXPECT_TRUE(closed);
    netio::closefd(fd);
}

TEST_F(loopconnections, fourthGateRequestWaitsForAChannel)
{
    for (auto *g : gates) {
        g->hold(true);
        g->script({OK2});
    }
    int fds[4];
    for (int &fd : fds) {
        fd = client();
        sendtext(fd, "GET / HTTP/1.1\r\n\r\n");
    }
    const std::size_t one = std::strlen("GET / HTTP/1.1\r\n\r\n");
    ASSERT_TRUE(eventually([&] {
        return gate0.received().size() == one && gate1.received().size() == one && gate2.received().size() == one;
    }));
    // Three channels, three requests; the fourth waits in its slot.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(gate0.received().size() + gate1.received().size() + gate2.received().size(), 3 * one);
    // Releasing the reply of gate 1 frees it; the waiting request takes it.
    gate1.script({OK2});
    gate1.release();
    ASSERT_TRUE(eventually([&] { return gate1.received().size() == 2 * one; }));
    gate1.release();
    gate0.release();
    gate2.release();
    for (int fd : fds) {
        EXPECT_EQ(readn(fd, OK2.size()), OK2);
        netio::closefd(fd);
    }
}

TEST_F(loopconnections, thirtyThreeAndMoreConnections)
{
    // 32 connections each with a request begun fill the pool with working slots (each
    // first has one exchange, so the loop has surely taken it in before the next comes);
    // 8 more wait in the backlog, and the loop takes them one per cycle and closes them at
    // once.
    const std::string begun = "GET / HTTP/1.1\r\n";
    int fds[40];
    for (int i = 0; i < 32; ++i) {
        fds[i] = client(3000);
        gate0.script({OK2});
        sendtext(fds[i], "GET / HTTP/1.1\r\n\r\n");
        ASSERT_EQ(readn(fds[i], OK2.size()), OK2) << i;
        sendtext(fds[i], begun);
    }
    for (int i = 32; i < 40; ++i)
        fds[i] = client(3000);
    for (int i = 32; i < 40; ++i) {
        bool closed = false;
        EXPECT_EQ(readtoend(fds[i], closed), "") << i;
        EXPECT_TRUE(closed) << i;
        netio::closefd(fds[i]);
    }
    // The 32 others go on undisturbed.
    for (int i = 0; i < 32; ++i) {
        SCOPED_TRACE(i);
        gate0.script({OK2});
        sendtext(fds[i], "\r\n");
        EXPECT_EQ(readn(fds[i], OK2.size()), OK2);
    }
    // A slot that becomes free is used by the next connection.
    netio::closefd(fds[5]);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    gate0.script({OK2});
    EXPECT_EQ(exchange(*this, "GET / HTTP/1.1\r\n\r\n", OK2.size()), OK2);
    for (int i = 0; i < 32; ++i)
        if (i != 5)
            netio::closefd(fds[i]);
}

TEST_F(loopconnections, browserResettingMidReplyDoesNotHurt)
{
    // Far more than the loopback's socket buffers hold (the sender's grows to 4 MiB): the
    // reply is surely still streaming when the browser resets, so the slot must cut it.
    const std::size_t body = 16 << 20;
    std::vector<std::string> pieces{"HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body) + "\r\n\r\n"};
    for (std::size_t sent = 0; sent < body; sent += 65536)
        pieces.push_back(std::string(65536, 'x'));
    gate0.script(pieces);
    int fd = client();
    sendtext(fd, "GET /big HTTP/1.1\r\n\r\n");
    EXPECT_EQ(readn(fd, 100000).size(), 100000u);
    testnet::resetclose(fd); // with the reply still streaming
    EXPECT_TRUE(eventually([&] { return gate0.resets(1) == 1; }));
    gate0.script({OK2});
    EXPECT_EQ(exchange(*this, "GET / HTTP/1.1\r\n\r\n", OK2.size()), OK2);
}

TEST_F(loopconnections, listensOnLoopbackOnly)
{
    int fd = testnet::connectto(testnet::otherloopback(), static_cast<uint16_t>(port));
    EXPECT_LT(fd, 0);
    EXPECT_TRUE(testnet::lastrefused());
    netio::closefd(fd);
}

TEST(network, stopReturnsWhenTheListenerFailed)
{
    EXPECT_EQ(stopnetwork(), 0); // never started
    // Another program's listener on the port, so the loop's bind fails.
    uint16_t heldport = 0;
    int holder = testnet::listenloopback(heldport, 1);
    ASSERT_GE(holder, 0);
    startnetworkon(nullptr, static_cast<uint16_t>(heldport));
    EXPECT_TRUE(eventually([] { return networkport() == -1; }));
    EXPECT_TRUE(eventually([] { return netstate.load() == netstatus::ENDED; }));
    EXPECT_EQ(stopnetwork(), 0);
    EXPECT_EQ(netstate.load(), netstatus::STOP);
    netio::closefd(holder);
}

} // namespace
