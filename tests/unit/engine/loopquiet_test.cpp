// The real loop with real secure channels, a scripted token and a loopback server: in every
// state where nothing can move until a socket, a reader or the clock says so, the loop
// sleeps. Each row is a state in which it once cycled tens of thousands of times in 300 ms,
// holding a core and (for a declined protect) the token.
#include "loopfixture.h"

#include "common/netio.h"
#include "common/tokenproto.h"
#include "gateway/engine/network.h"
#include "gateway/token/channels.h"
#include "gateway/token/gatesettings.h"
#include "gateway/token/sslstream.h"

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

using bytes = std::string;

bytes record(int type, const bytes &body)
{
    bytes r;
    r += static_cast<char>(type);
    r += "\x03\x01";
    r += static_cast<char>(body.size() >> 8);
    r += static_cast<char>(body.size() & 0xFF);
    return r + body;
}

// Frames instead of encrypting: a record body is the plaintext. The server finishes the
// handshake with "SH" (answered by "KEYS") and then "FIN". Called from the loop's thread.
class framingtoken : public tokenlink {
public:
    std::atomic<int> encryptresult{0}; // INS_TLS_ENCRYPT's result while not 0
    std::atomic<int> encryptonce{-1};  // a result given once, before encryptresult
    std::atomic<int> encrypts{0};

    uint8_t exchange(uint8_t ins, uint8_t *reply, uint16_t &replylen, const uint8_t *data,
                     uint16_t datalen) override
    {
        std::lock_guard<std::mutex> hold(lock);
        bytes d(reinterpret_cast<const char *>(data), datalen > 0 ? datalen - 1u : 0u);
        const int id = datalen > 0 ? data[datalen - 1] & 3 : 0;
        bytes out;
        uint8_t r = 0;
        switch (ins) {
        case INS_TLS_OPEN:
            greeted[id] = false;
            break;
        case INS_TLS_HANDSHAKE:
            r = 4;
            if (d.empty() && !greeted[id]) {
                greeted[id] = true;
                out = record(22, "HELLO");
            } else if (d.size() > 5 && d.substr(5) == "SH") {
                out = record(22, "KEYS");
            } else if (d.size() > 5 && d.substr(5) == "FIN") {
                r = 0;
            }
            break;
        case INS_TLS_DECRYPT:
            out = d.substr(5);
            break;
        case INS_TLS_ENCRYPT:
            ++encrypts;
            if (int once = encryptonce.exchange(-1); once >= 0)
                r = static_cast<uint8_t>(once);
            else
                r = static_cast<uint8_t>(encryptresult.load());
            if (r == 0)
                out = record(23, d.substr(5));
            break;
        default:
            break;
        }
        const size_t n = std::min<size_t>(out.size(), replylen);
        if (n > 0)
            std::memcpy(reply, out.data(), n);
        replylen = static_cast<uint16_t>(n);
        return r;
    }

private:
    std::mutex lock;
    bool greeted[4] = {};
};

// The gate: a blocking loopback listener the test thread answers from.
class gateserver {
public:
    gateserver()
    {
        listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = netio::loopback();
        socklen_t sl = sizeof sa;
        if (::bind(listener, reinterpret_cast<sockaddr *>(&sa), sl) == 0 && ::listen(listener, 8) == 0 &&
            ::getsockname(listener, reinterpret_cast<sockaddr *>(&sa), &sl) == 0)
            port = ntohs(sa.sin_port);
    }
    ~gateserver()
    {
        netio::closefd(conn);
        netio::closefd(listener);
    }
    // The next connection the channel makes, within 5 s.
    bool accept()
    {
        pollfd p{listener, POLLIN, 0};
        if (::poll(&p, 1, 5000) != 1)
            return false;
        netio::closefd(conn);
        conn = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        timeval tv{5, 0};
        ::setsockopt(conn, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        return conn >= 0;
    }
    void send(const bytes &b) { EXPECT_TRUE(netio::sendall(conn, b.data(), b.size())); }
    // One whole record's body, empty on a close or a time-out.
    bytes recordbody()
    {
        bytes head = readn(conn, 5);
        if (head.size() != 5)
            return {};
        const size_t len = (static_cast<unsigned char>(head[3]) << 8) | static_cast<unsigned char>(head[4]);
        return readn(conn, len);
    }
    // The channel's side of the handshake, played through to an open channel.
    void handshake()
    {
        ASSERT_EQ(recordbody(), "HELLO");
        send(record(22, "SH"));
        ASSERT_EQ(recordbody(), "KEYS");
        send(record(20, "FIN"));
    }
    // Whether the channel ended the connection (within 5 s).
    bool closedbypeer()
    {
        char c;
        ssize_t r;
        while ((r = ::recv(conn, &c, 1, 0)) < 0 && errno == EINTR) {
        }
        return r == 0 || (r < 0 && errno == ECONNRESET);
    }

    int listener = -1;
    int conn = -1;
    uint16_t port = 0;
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
            sslchannels[i] = &channels[i];
        }
        localchannel = nullptr;
        startnetworkon(&token, 0);
        ASSERT_TRUE(eventually([] { return networkport() != 0; }));
        port = networkport();
    }
    void TearDown() override
    {
        stopnetwork();
        for (auto &c : sslchannels)
            c = nullptr;
        resetgatesettings();
    }

    int client() const
    {
        int fd = netio::connectblocking(netio::loopback(), static_cast<uint16_t>(port));
        timeval tv{5, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        return fd;
    }

    // A browser request through a fresh connection of channel 0, answered and delivered.
    void exchange(int fd)
    {
        sendtext(fd, GET);
        ASSERT_TRUE(gate.accept());
        ASSERT_NO_FATAL_FAILURE(gate.handshake());
        ASSERT_EQ(gate.recordbody().substr(0, 14), "GET / HTTP/1.1");
        gate.send(record(23, OK2));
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
    ::close(fd);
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
    gate.send(record(23, OK2));
    EXPECT_EQ(readn(fd, OK2.size()), OK2);
    ::close(fd);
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
    ::close(fd);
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
    gate.send(record(23, cont));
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
    gate.send(record(23, OK2));
    EXPECT_EQ(readn(fd, cont.size() + OK2.size()), cont + OK2);
    ::close(fd);
}

TEST_F(loopquiet, aRecordOnAnIdleKeptConnectionEndsIt)
{
    int fd = client();
    ASSERT_NO_FATAL_FAILURE(exchange(fd));
    gate.send(record(23, "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nstray"));
    EXPECT_TRUE(gate.closedbypeer()) << "data that answers no request ends the connection";
    EXPECT_EQ(quietcycles(), 0);
    // The stray bytes are never handed to the next request as its reply.
    ASSERT_NO_FATAL_FAILURE(exchange(fd));
    ::close(fd);
}

} // namespace
