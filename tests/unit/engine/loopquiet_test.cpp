// The real loop with real secure channels, a scripted token and a loopback server: in every
// state where nothing can move until a socket, a reader or the clock says so, the loop
// sleeps. Each row is a state in which it once cycled tens of thousands of times in 300 ms,
// holding a core and (for a declined protect) the token.
#include "framingtoken.h"
#include "loopfixture.h"

#include "common/netio.h"
#include "gateway/engine/channelpool.h"
#include "gateway/engine/network.h"
#include "gateway/token/gatesettings.h"
#include "gateway/token/sslstream.h"

#include "testnet.h"

#include <chrono>
#include <thread>

namespace {

using bytes = std::string;

// The gate: a blocking loopback listener the test thread answers from.
class gateserver {
public:
    gateserver() : listener(listenloopback(port)) {}
    ~gateserver()
    {
        netio::closefd(conn);
        netio::closefd(listener);
    }
    // The next connection the channel makes, within 5 s.
    bool accept()
    {
        // The old connection stays until the new one is there: the channel must not see it end.
        if (!testnet::readablewithin(listener, 5000))
            return false;
        netio::closefd(conn);
        conn = testnet::acceptwithin(listener, 0);
        return conn >= 0;
    }
    void send(const bytes &b) { EXPECT_TRUE(netio::sendall(conn, b.data(), b.size())); }
    bytes recordbody() { return readrecord(conn); }
    // The server's side of the handshake, played through to an open channel.
    void handshake()
    {
        ASSERT_EQ(recordbody(), "HELLO");
        send(tlsrecord(22, "FIN"));
    }
    // Whether the channel ended the connection (within 5 s).
    bool closedbypeer()
    {
        char c;
        netio::iosize r = testnet::receive(conn, &c, 1);
        return r == 0 || (r < 0 && testnet::lastreset());
    }

    uint16_t port = 0; // before listener, which sets it
    int listener = -1;
    int conn = -1;
};

const bytes GET = "GET / HTTP/1.1\r\nHost: localhost:28016\r\n\r\n";
const bytes OK2 = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";

class loopquiet : public ::testing::Test {
protected:
    framingtoken token;
    gateserver gate;
    sslstream channels[SSL_CHANNELS];
    int port = 0;

    void SetUp() override
    {
        ASSERT_GT(gate.port, 0);
        resetgatesettings();
        gatesettings s = initialgatesettings();
        s.gateaddr = s.auxaddr = netio::loopback();
        writegatesettings(s);
        for (int i = 0; i < SSL_CHANNELS; ++i) {
            channels[i].settoken(&token);
            channels[i].setserverport(gate.port);
            channels[i].setchannelid(i);
            netchannels.setsecure(i, &channels[i]);
        }
        netchannels.setlocal(nullptr);
        startnetworkon(&token, 0);
        ASSERT_TRUE(eventually([] { return networkport() != 0; }));
        port = networkport();
    }
    void TearDown() override
    {
        stopnetwork();
        netchannels.clear();
        resetgatesettings();
    }

    int client() const
    {
        return testnet::connectloopback(static_cast<uint16_t>(port));
    }

    // A browser request through a fresh connection of channel 0, answered and delivered.
    void exchange(int fd)
    {
        sendtext(fd, GET);
        ASSERT_TRUE(gate.accept());
        ASSERT_NO_FATAL_FAILURE(gate.handshake());
        ASSERT_EQ(gate.recordbody().substr(0, 14), "GET / HTTP/1.1");
        gate.send(tlsrecord(23, OK2));
        ASSERT_EQ(readn(fd, OK2.size()), OK2);
    }

    // Cycles the loop makes over 300 ms after what came before has settled.
    static long quietcycles()
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const long before = networkcycles();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return networkcycles() - before;
    }
};

TEST_F(loopquiet, aKeptChannelAfterItsReplyCostsNothing)
{
    int fd = client();
    ASSERT_NO_FATAL_FAILURE(exchange(fd));
    EXPECT_EQ(quietcycles(), 0);
    netio::closefd(fd);
}

TEST_F(loopquiet, plaintextTheTokenDeclinesIsOfferedAgainByTheClock)
{
    token.encryptresult = 1; // "not now": the plaintext stays for a later pass
    int fd = client();
    sendtext(fd, GET);
    ASSERT_TRUE(gate.accept());
    ASSERT_NO_FATAL_FAILURE(gate.handshake());
    ASSERT_TRUE(eventually([&] { return token.encrypts.load() > 0; }));
    const int before = token.encrypts.load();
    const long cycles = quietcycles();
    const int offers = token.encrypts.load() - before;
    // About one offer and one cycle per 50 ms retry over 400 ms.
    EXPECT_LE(cycles, 24);
    EXPECT_LE(offers, 12);
    EXPECT_GE(offers, 2) << "the kept plaintext is still offered again";
    token.encryptresult = 0;
    ASSERT_EQ(gate.recordbody().substr(0, 14), "GET / HTTP/1.1");
    gate.send(tlsrecord(23, OK2));
    EXPECT_EQ(readn(fd, OK2.size()), OK2);
    netio::closefd(fd);
}

TEST_F(loopquiet, aLeaseStartingOverWaitsQuietlyForASilentGate)
{
    // The token has lost the session before any of the request went out: the request goes
    // on a new connection, whose gate never answers the hello.
    int fd = client();
    ASSERT_NO_FATAL_FAILURE(exchange(fd));
    token.encryptonce = 10;
    sendtext(fd, GET);
    ASSERT_TRUE(gate.accept()) << "the lease starts over on a new connection";
    EXPECT_EQ(gate.recordbody(), "HELLO");
    EXPECT_EQ(quietcycles(), 0);
    netio::closefd(fd);
}

TEST_F(loopquiet, anInterimReplyWaitsQuietlyForTheRestOfTheRequest)
{
    const bytes head = "POST /up HTTP/1.1\r\nHost: localhost:28016\r\nContent-Length: 4\r\nExpect: 100-continue\r\n\r\n";
    const bytes cont = "HTTP/1.1 100 Continue\r\n\r\n";
    int fd = client();
    sendtext(fd, head);
    ASSERT_TRUE(gate.accept());
    ASSERT_NO_FATAL_FAILURE(gate.handshake());
    ASSERT_EQ(gate.recordbody().substr(0, 17), "POST /up HTTP/1.1");
    gate.send(tlsrecord(23, cont));
    EXPECT_EQ(quietcycles(), 0);
    // The body still goes, and both replies reach the browser in order.
    sendtext(fd, "data");
    bytes body;
    while (body.size() < 4) {
        bytes piece = gate.recordbody();
        ASSERT_FALSE(piece.empty());
        body += piece;
    }
    EXPECT_EQ(body, "data");
    gate.send(tlsrecord(23, OK2));
    EXPECT_EQ(readn(fd, cont.size() + OK2.size()), cont + OK2);
    netio::closefd(fd);
}

TEST_F(loopquiet, aRecordOnAnIdleKeptConnectionEndsIt)
{
    int fd = client();
    ASSERT_NO_FATAL_FAILURE(exchange(fd));
    gate.send(tlsrecord(23, "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nstray"));
    EXPECT_TRUE(gate.closedbypeer()) << "data that answers no request ends the connection";
    EXPECT_EQ(quietcycles(), 0);
    // The stray bytes are never handed to the next request as its reply.
    ASSERT_NO_FATAL_FAILURE(exchange(fd));
    netio::closefd(fd);
}

} // namespace
