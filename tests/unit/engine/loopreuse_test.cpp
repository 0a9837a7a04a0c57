// Descriptor reuse within one cycle, through the real loop with the real channels: Linux
// hands the lowest free number to the next socket at once, so a socket closed during a
// cycle must not lend the readiness it had in that cycle's poll to the socket that takes
// its number (a channel's connect, an accept). Each test makes the reuse certain: the loop
// is held inside a token exchange while the test sets the stage, and every free number
// below the socket that closes is taken, so the next socket gets exactly that number.
#include "framingtoken.h"
#include "loopfixture.h"

#include "common/netio.h"
#include "common/tokenproto.h"
#include "gateway/engine/browserconn.h"
#include "gateway/engine/channelpool.h"
#include "gateway/engine/network.h"
#include "gateway/token/gatesettings.h"
#include "gateway/token/localstream.h"
#include "gateway/token/sslstream.h"

#include <arpa/inet.h>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using bytes = std::string;

// The gate (or the HTTPS proxy in front of it) on a loopback port: each connection is
// served on its own thread with blocking reads that time out, so no test can hang.
class gatepeer {
public:
    gatepeer() : listener(listenloopback(port)) {}
    ~gatepeer()
    {
        ::shutdown(listener, SHUT_RDWR);
        if (server.joinable())
            server.join();
        ::close(listener);
        for (int fd : conns)
            ::close(fd);
    }

    // Serves one connection: the CONNECT (when proxy), the handshake, one request and the
    // reply; the connection then stays open, as a gate keeps it.
    void serveone(bool proxy, const bytes &reply)
    {
        server = std::thread([this, proxy, reply] {
            int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                return;
            timeval tv{5, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
            conns.push_back(fd);
            if (proxy) {
                bytes head;
                while (head.find("\r\n\r\n") == bytes::npos) {
                    bytes b = readn(fd, 1);
                    if (b.empty())
                        return;
                    head += b;
                }
                connectline = head;
                sendtext(fd, "HTTP/1.0 200 Connection established\r\n\r\n");
            }
            if (readrecord(fd) != "HELLO")
                return;
            sendtext(fd, tlsrecord(22, "FIN"));
            request = readrecord(fd);
            sendtext(fd, tlsrecord(23, reply));
        });
    }

    uint16_t port = 0; // before listener, which sets it
    int listener = -1;
    std::thread server;
    std::vector<int> conns;
    bytes connectline;
    bytes request;
};

// Holds the loop inside a token exchange until the test lets it go.
class gate {
public:
    void holdhere()
    {
        std::unique_lock<std::mutex> g(lock);
        inside = true;
        changed.notify_all();
        changed.wait_for(g, std::chrono::seconds(5), [this] { return open; });
    }
    bool waitinside()
    {
        std::unique_lock<std::mutex> g(lock);
        return changed.wait_for(g, std::chrono::seconds(5), [this] { return inside; });
    }
    void letgo()
    {
        std::lock_guard<std::mutex> g(lock);
        open = true;
        changed.notify_all();
    }

private:
    std::mutex lock;
    std::condition_variable changed;
    bool inside = false;
    bool open = false;
};

const bytes GATE_GET = "GET /page HTTP/1.1\r\nHost: localhost:28016\r\n\r\n";
const bytes LOCAL_GET = "GET /lumekolocal/ HTTP/1.1\r\n\r\n";
const bytes OK_GATE = "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\ngate";
const bytes OK_LOCAL = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nlocal";
// The same as the browser receives it: the gateway adds its refusal of framing.
const bytes OK_LOCAL_SEEN = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nX-Frame-Options: DENY\r\n"
                            "Content-Security-Policy: frame-ancestors 'none'\r\n\r\nlocal";

class loopreuse : public ::testing::Test {
protected:
    void SetUp() override
    {
        gatesettings s = initialgatesettings();
        s.gatehost[0] = 0; // a reload then finds no gate to resolve
        s.gateaddr = netio::loopback();
        writegatesettings(s);
        local = std::make_unique<localstream>(&token);
        netchannels.setlocal(local.get());
        for (int i = 0; i < SSL_CHANNELS; ++i) {
            secure[i] = std::make_unique<sslstream>(&token);
            secure[i]->setserverport(peer.port);
            secure[i]->setchannelid(i);
            netchannels.setsecure(i, secure[i].get());
        }
        startnetworkon(&token, 0);
        ASSERT_TRUE(eventually([] { return networkport() != 0; }));
        port = networkport();
    }
    void TearDown() override
    {
        stopnetwork();
        netchannels.clear();
        for (int fd : fillers)
            ::close(fd);
        resetgatesettings();
    }

    int client() const
    {
        int fd = netio::connectblocking(netio::loopback(), static_cast<uint16_t>(port));
        EXPECT_GE(fd, 0);
        timeval tv{5, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        return fd;
    }

    // Takes every free descriptor number below fd, so the next socket the process creates
    // after fd closes gets fd's number. Runs on the network thread, inside an exchange.
    void takenumbersbelow(int fd)
    {
        for (;;) {
            int n = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
            if (n < 0)
                return;
            if (n > fd) {
                ::close(n);
                return;
            }
            fillers.push_back(n);
        }
    }

    static void reset(int fd)
    {
        linger hard{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        ::close(fd);
    }

    // A browser resets its connection in the same cycle in which another browser's request
    // leases a gate channel: the channel's new socket takes the reset socket's number.
    void resetandleaseinonecycle(bool proxy)
    {
        if (proxy) {
            gatesettings s;
            readgatesettings(s);
            s.proxyenabled = true;
            s.proxyaddr = netio::loopback();
            s.proxyport = peer.port;
            std::strcpy(s.gatehost, "gate.example");
            writegatesettings(s);
        }
        peer.serveone(proxy, OK_GATE);
        gate held;
        token.local = [&](const bytes &, bytes &reply) -> uint8_t {
            held.holdhere();
            takenumbersbelow(browserconns[0].socket);
            reply = OK_LOCAL;
            return 1;
        };
        int resetter = client(); // slot 0
        int leaser = client();   // slot 1
        int holder = client();   // slot 2: its local request holds the loop
        sendtext(holder, LOCAL_GET);
        ASSERT_TRUE(held.waitinside());
        reset(resetter);
        sendtext(leaser, GATE_GET);
        ::usleep(20000); // both have reached the gateway's sockets before the next poll
        held.letgo();
        EXPECT_EQ(readn(holder, OK_LOCAL_SEEN.size()), OK_LOCAL_SEEN);
        EXPECT_EQ(readn(leaser, OK_GATE.size()), OK_GATE) << "the new gate connection must not inherit the reset";
        if (proxy) {
            EXPECT_EQ(peer.connectline, "CONNECT gate.example:443 HTTP/1.0\r\n\r\n");
        }
        ::close(leaser);
        ::close(holder);
    }

    framingtoken token;
    gatepeer peer;
    std::unique_ptr<localstream> local;
    std::unique_ptr<sslstream> secure[SSL_CHANNELS];
    std::vector<int> fillers;
    int port = 0;
};

TEST_F(loopreuse, browserResetAndDirectLeaseInOneCycle)
{
    resetandleaseinonecycle(false);
}

TEST_F(loopreuse, browserResetAndProxyLeaseInOneCycle)
{
    resetandleaseinonecycle(true);
}

// The local channel's result 0x80 force-resets the gate channels after their sockets
// entered the poll set; a connection accepted in the same cycle takes a closed one's number.
TEST_F(loopreuse, newGateSettingsResetChannelsAlreadyWatched)
{
    peer.serveone(false, OK_GATE);
    int first = client();
    sendtext(first, GATE_GET);
    ASSERT_EQ(readn(first, OK_GATE.size()), OK_GATE);
    ASSERT_TRUE(eventually([&] { return secure[0]->status() == sslstate::OPEN && secure[0]->inuse == 0; }));

    gate held;
    int late = -1;
    int calls = 0;
    token.local = [&](const bytes &, bytes &reply) -> uint8_t {
        reply = OK_LOCAL;
        if (++calls > 1)
            return 1; // the late browser's own request
        held.holdhere(); // the late browser connects meanwhile: it waits in the backlog
        takenumbersbelow(secure[0]->socket());
        return 0x81;
    };
    int holder = client();
    sendtext(holder, LOCAL_GET);
    ASSERT_TRUE(held.waitinside());
    late = client();
    sendtext(late, LOCAL_GET);
    held.letgo();
    EXPECT_EQ(readn(holder, OK_LOCAL_SEEN.size()), OK_LOCAL_SEEN);
    EXPECT_EQ(readn(late, OK_LOCAL_SEEN.size()), OK_LOCAL_SEEN) << "the accepted socket must not inherit the closed channel's poll result";
    EXPECT_EQ(secure[0]->status(), sslstate::IDLE);
    ::close(holder);
    ::close(late);
    ::close(first);
}

} // namespace
