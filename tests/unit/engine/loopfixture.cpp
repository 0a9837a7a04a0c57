#include "loopfixture.h"

#include "common/netio.h"
#include "gateway/engine/channelpool.h"
#include "gateway/engine/network.h"
#include "gateway/token/gatesettings.h"

#include "testnet.h"

#include <chrono>
#include <functional>
#include <thread>

void loopfixture::SetUp()
{
    resetgatesettings();
    for (int i = 0; i < 3; ++i)
        netchannels.setsecure(i, gates[i]);
    netchannels.setsecure(AUX_CHANNEL_ID, &aux);
    netchannels.setlocal(&local);
    startnetworkon(nullptr, 0);
    ASSERT_TRUE(eventually([] { return networkport() != 0; }));
    port = networkport();
    ASSERT_GT(port, 0);
}

void loopfixture::TearDown()
{
    stopnetwork();
    netchannels.clear();
    resetgatesettings();
}

int loopfixture::client(int timeoutms) const
{
    int fd = testnet::connectloopback(static_cast<uint16_t>(port), timeoutms);
    EXPECT_GE(fd, 0);
    return fd;
}

void sendtext(int fd, const std::string &text)
{
    EXPECT_TRUE(netio::sendall(fd, text.data(), text.size()));
}

std::string readn(int fd, std::size_t n)
{
    std::string out;
    char buf[65536];
    while (out.size() < n) {
        std::size_t want = n - out.size() < sizeof buf ? n - out.size() : sizeof buf;
        netio::iosize r = testnet::receive(fd, buf, want);
        if (r <= 0)
            break;
        out.append(buf, static_cast<std::size_t>(r));
    }
    return out;
}

std::string readtoend(int fd, bool &closed)
{
    std::string out;
    char buf[65536];
    for (;;) {
        netio::iosize r = testnet::receive(fd, buf, sizeof buf);
        if (r <= 0) {
            closed = r == 0 || testnet::lastreset();
            return out;
        }
        out.append(buf, static_cast<std::size_t>(r));
    }
}

bool eventually(const std::function<bool()> &cond)
{
    for (int i = 0; i < 5000; ++i) {
        if (cond())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return cond();
}

std::string framerefused(const std::string &reply)
{
    std::string seen = reply;
    seen.insert(seen.find("\r\n\r\n") + 2, "X-Frame-Options: DENY\r\nContent-Security-Policy: frame-ancestors 'none'\r\n");
    return seen;
}
