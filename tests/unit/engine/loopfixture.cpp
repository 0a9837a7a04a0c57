#include "loopfixture.h"

#include "common/netio.h"
#include "gateway/engine/channelpool.h"
#include "gateway/engine/network.h"
#include "gateway/token/gatesettings.h"

#include <cerrno>
#include <chrono>
#include <functional>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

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
    int fd = netio::connectblocking(netio::loopback(), static_cast<uint16_t>(port));
    EXPECT_GE(fd, 0);
    timeval tv{timeoutms / 1000, (timeoutms % 1000) * 1000};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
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
        ssize_t r = ::recv(fd, buf, want, 0);
        if (r < 0 && errno == EINTR)
            continue;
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
        ssize_t r = ::recv(fd, buf, sizeof buf, 0);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0) {
            closed = r == 0 || errno == ECONNRESET;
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
