// Connected TCP pairs over 127.0.0.1 for tests that need real sockets on both systems
// (Windows has no socketpair). Built on netio only; every socket is non-blocking and
// closed with the pairs.
#pragma once

#include "common/netio.h"

#include <chrono>
#include <thread>
#include <vector>

struct looppairs {
    // Pair i is fds[2i] (the connecting end) and fds[2i+1] (the accepted end); -1 where
    // a socket could not be had, which the tests' own checks then show.
    std::vector<int> fds;

    explicit looppairs(int n)
    {
        netio::startup();
        int listener = netio::listentcp(netio::loopback(), 0, n);
        int port = netio::localport(listener);
        for (int i = 0; i < n; ++i) {
            int client = port > 0 ? netio::connectblocking(netio::loopback(), static_cast<uint16_t>(port)) : -1;
            if (client >= 0)
                netio::setnonblocking(client);
            fds.push_back(client);
            fds.push_back(client >= 0 ? accepted(listener) : -1);
        }
        netio::closefd(listener);
    }
    ~looppairs()
    {
        for (int &fd : fds)
            netio::closefd(fd);
    }
    looppairs(const looppairs &) = delete;
    looppairs &operator=(const looppairs &) = delete;

    // Waits (up to two seconds) until bytes sent to fd have arrived.
    static bool arrived(int fd)
    {
        for (int tries = 0; tries < 2000; ++tries) {
            if (netio::hasunread(fd))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

private:
    // The connection just made: a loopback connect is queued by the time it returns, but
    // the listener may see it a moment later.
    static int accepted(int listener)
    {
        for (int tries = 0; tries < 2000; ++tries) {
            if (int fd = netio::acceptnb(listener); fd >= 0)
                return fd;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return -1;
    }
};
