// Throughput, latency and idle cost of the network loop, each beside the same load sent
// straight to the same peer without the gateway, printed as ratios.
//
// The peer is one small HTTP responder. Through the gateway it sits behind the three gate
// channels, each a socketpair answered at once by a peer thread (a channel without a
// token); straight, it serves TCP connections on loopback, one thread per connection; and
// behind a plain relay, the cheapest possible extra hop, so that the price of any hop and
// the cost of the loop itself show apart.
#include "common/netio.h"
#include "common/posix/peerlookup.h"
#include "gateway/engine/channelpool.h"
#include "gateway/engine/network.h"
#include "gateway/http/httpheader.h"

#include <algorithm>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <latch>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using clock_type = std::chrono::steady_clock;

double seconds(clock_type::time_point a, clock_type::time_point b)
{
    return std::chrono::duration<double>(b - a).count();
}

// What the peer answers; the same bytes on both paths.
struct replyshape {
    std::string head;
    std::size_t body = 0;   // body bytes (after any chunk framing)
    bool chunked = false;
    std::size_t wirebytes() const
    {
        if (!chunked)
            return head.size() + body;
        std::size_t chunks = (body + 65535) / 65536;
        return head.size() + body + chunks * (std::strlen("10000\r\n") + 2) + 5;
    }
};

replyshape shape;
std::string filler(65536, 'b');

bool sendall(int fd, const char *p, std::size_t n)
{
    return netio::sendall(fd, p, n);
}

void sendreply(int fd)
{
    if (!sendall(fd, shape.head.data(), shape.head.size()))
        return;
    for (std::size_t sent = 0; sent < shape.body;) {
        std::size_t n = std::min<std::size_t>(65536, shape.body - sent);
        if (shape.chunked) {
            char line[16];
            int l = std::snprintf(line, sizeof line, "%zx\r\n", n);
            sendall(fd, line, static_cast<std::size_t>(l));
        }
        if (!sendall(fd, filler.data(), n))
            return;
        if (shape.chunked)
            sendall(fd, "\r\n", 2);
        sent += n;
    }
    if (shape.chunked)
        sendall(fd, "0\r\n\r\n", 5);
}

// Serves requests on a blocking stream until it ends.
void servepeer(int fd)
{
    std::string in;
    char buf[65536];
    for (;;) {
        httphead head;
        uint64_t total = 0;
        while (framerequest(in.data(), in.size(), head, total) != httpresult::DONE) {
            ssize_t r = ::recv(fd, buf, sizeof buf, 0);
            if (r <= 0)
                return;
            in.append(buf, static_cast<std::size_t>(r));
        }
        in.erase(0, total);
        sendreply(fd);
    }
}

// A gate channel over a socketpair: bytes written go to the peer, its reply comes back.
class pipechannel final : public duplexchannel {
public:
    int fd = -1;
    bool issecure() override { return true; }
    int getid() override { return id; }
    void open(int newid) override { id = newid; }
    void reset(bool) override {}
    void close() override {}
    bool isidle() override { return false; }
    bool isfailed() override { return false; }
    int write(const char *data, int len) override
    {
        ssize_t n = netio::sendsome(fd, data, static_cast<std::size_t>(len));
        sentsincewait = sentsincewait || n > 0;
        return n > 0 ? static_cast<int>(n) : 0;
    }
    // Like a token channel, the socket is read only once the wait has reported it readable,
    // and not after a request went out in the same cycle: the peer answers only later, so
    // such a read would only ever meet an empty socket.
    int read(char *buffer, int len) override
    {
        if (len <= 0 || watched == nullptr || !watched->isread(fd) || sentsincewait)
            return 0;
        ssize_t n = netio::recvsome(fd, buffer, static_cast<std::size_t>(len));
        return n > 0 ? static_cast<int>(n) : n == -2 ? 0 : -1;
    }
    void addfds(socketset &sets) override
    {
        watched = &sets;
        sentsincewait = false;
        if (inuse)
            sets.addread(fd);
    }
    void handlefds(socketset &) override {}
    // Reply bytes announce themselves on the socket, which is watched while leased.
    int canread() override { return 0; }

private:
    int id = 0;
    const socketset *watched = nullptr; // the loop's sets, kept for the life of the loop
    bool sentsincewait = false;
};

pipechannel pipes[3];
std::vector<std::thread> peers;

void startchannels()
{
    for (int i = 0; i < 3; ++i) {
        int pair[2];
        ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair);
        netio::setnonblocking(pair[0]);
        pipes[i].fd = pair[0];
        netchannels.setsecure(i, &pipes[i]);
        peers.emplace_back([fd = pair[1]] {
            servepeer(fd);
            ::close(fd);
        });
    }
}

// The straight path: the same peer on a TCP listener.
int directlistener = -1;
int directport = 0;
std::thread directacceptor;

// A blocking loopback listener on a free port (the accepting threads wait in accept).
int blockinglistener(int &port)
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = netio::loopback();
    ::bind(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa);
    ::listen(fd, 64);
    socklen_t len = sizeof sa;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&sa), &len);
    port = ntohs(sa.sin_port);
    return fd;
}

void startdirect()
{
    directlistener = blockinglistener(directport);
    directacceptor = std::thread([] {
        for (;;) {
            int c = ::accept4(directlistener, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0)
                return;
            netio::setnodelay(c);
            std::thread([c] {
                servepeer(c);
                ::close(c);
            }).detach();
        }
    });
}

// The least any extra hop can cost: a relay with two blocking threads per connection (one
// per direction) that copies bytes without looking at them, to a peer behind a socketpair
// as the gateway's channels are. It pays the same two extra wake-ups per request as the
// gateway and none of its work, so the gateway against it shows what the loop itself costs,
// apart from the price of the hop.
int relaylistener = -1;
int relayport = 0;
std::thread relayacceptor;

void copybytes(int from, int to)
{
    char buf[65536];
    for (;;) {
        ssize_t r = ::recv(from, buf, sizeof buf, 0);
        if (r <= 0 || !sendall(to, buf, static_cast<std::size_t>(r)))
            break;
    }
    ::shutdown(to, SHUT_WR);
}

void startrelay()
{
    relaylistener = blockinglistener(relayport);
    relayacceptor = std::thread([] {
        for (;;) {
            int c = ::accept4(relaylistener, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0)
                return;
            netio::setnodelay(c);
            int pair[2];
            if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
                ::close(c);
                continue;
            }
            std::thread([fd = pair[1]] {
                servepeer(fd);
                ::close(fd);
            }).detach();
            std::thread([c, fd = pair[0]] {
                std::thread down([c, fd] { copybytes(fd, c); });
                copybytes(c, fd);
                down.join();
                ::close(fd);
                ::close(c);
            }).detach();
        }
    });
}

const std::string REQUEST = "GET /bench HTTP/1.1\r\nHost: localhost:28016\r\n\r\n";

bool readexact(int fd, std::size_t n)
{
    static thread_local std::vector<char> buf(1 << 20);
    while (n > 0) {
        ssize_t r = ::recv(fd, buf.data(), std::min(n, buf.size()), 0);
        if (r <= 0)
            return false;
        n -= static_cast<std::size_t>(r);
    }
    return true;
}

int connectto(int port)
{
    int fd = netio::connectblocking(netio::loopback(), static_cast<uint16_t>(port));
    netio::setnodelay(fd);
    return fd;
}

// Requests per second over conns keep-alive connections, each sending count requests. The
// clock starts once every connection is up: connecting is not what this measures, and a
// burst of connects beyond a listener's backlog waits on TCP's retransmission timer.
double requestrate(int port, int conns, int count, std::vector<double> *latencies)
{
    std::atomic<int> failures{0};
    std::latch connected(conns + 1);
    std::latch go(1);
    std::vector<std::thread> clients;
    for (int c = 0; c < conns; ++c)
        clients.emplace_back([&, c] {
            int fd = connectto(port);
            connected.count_down();
            go.wait();
            for (int i = 0; i < count; ++i) {
                auto t0 = clock_type::now();
                if (!netio::sendall(fd, REQUEST.data(), REQUEST.size()) || !readexact(fd, shape.wirebytes())) {
                    ++failures;
                    break;
                }
                if (latencies != nullptr && c == 0)
                    latencies->push_back(seconds(t0, clock_type::now()) * 1e6);
            }
            ::close(fd);
        });
    connected.arrive_and_wait();
    auto start = clock_type::now();
    go.count_down();
    for (auto &t : clients)
        t.join();
    double s = seconds(start, clock_type::now());
    if (failures)
        std::printf("  (%d connections failed)\n", failures.load());
    return conns * count / s;
}

double megabytespersecond(int port)
{
    auto start = clock_type::now();
    int fd = connectto(port);
    netio::sendall(fd, REQUEST.data(), REQUEST.size());
    bool ok = readexact(fd, shape.wirebytes());
    ::close(fd);
    double s = seconds(start, clock_type::now());
    if (!ok)
        std::printf("  (transfer failed)\n");
    return shape.body / s / 1e6;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

double percentile(std::vector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1))];
}

double cpuseconds()
{
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The owner lookup each accepted connection pays, against the 1 ms it must stay well below,
// and beside what a loopback connect and accept cost in the same run. 64 connections stay
// open meanwhile, so /proc/net/tcp has the length of a busy gateway's.
void peeruidcost()
{
    constexpr int HELD = 64, ROUNDS = 2000;
    int listener = netio::listentcp(netio::loopback(), 0, HELD);
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    ::getsockname(listener, reinterpret_cast<sockaddr *>(&sa), &len);
    uint16_t port = ntohs(sa.sin_port);
    std::vector<int> clients, accepted;
    auto t0 = clock_type::now();
    for (int i = 0; i < HELD; ++i) {
        clients.push_back(netio::connectblocking(netio::loopback(), port));
        int s = -1;
        while ((s = netio::acceptnb(listener)) < 0)
            std::this_thread::yield();
        accepted.push_back(s);
    }
    double connectus = seconds(t0, clock_type::now()) * 1e6 / HELD;
    peerquad q;
    peerquadof(accepted[HELD / 2], q);
    uid_t uid = 0;
    int found = 0;
    t0 = clock_type::now();
    for (int i = 0; i < ROUNDS; ++i)
        found += peeruiddiag(q, uid) ? 1 : 0;
    double diagus = seconds(t0, clock_type::now()) * 1e6 / ROUNDS;
    t0 = clock_type::now();
    for (int i = 0; i < ROUNDS / 10; ++i)
        found += peeruidproc(q, uid) ? 1 : 0;
    double procus = seconds(t0, clock_type::now()) * 1e6 / (ROUNDS / 10);
    // The fallback reads the whole table, whose length is every TCP socket of the network
    // namespace (time-wait entries of earlier runs included).
    int lines = 0;
    if (FILE *f = std::fopen("/proc/net/tcp", "re")) {
        for (int c; (c = std::fgetc(f)) != EOF;)
            lines += c == '\n';
        std::fclose(f);
    }
    std::printf("peer uid lookup per connection (%d connections open, %d sockets in /proc/net/tcp): sock_diag %.1f us "
                "(%.4f of the 1 ms limit), /proc/net/tcp fallback %.1f us (%.4f of it); loopback connect+accept "
                "%.1f us; found %d of %d\n",
                HELD, lines - 1, diagus, diagus / 1000, procus, procus / 1000, connectus, found, ROUNDS + ROUNDS / 10);
    for (int fd : clients)
        ::close(fd);
    for (int fd : accepted)
        ::close(fd);
    ::close(listener);
}

} // namespace

int main()
{
    startchannels();
    startdirect();
    startrelay();
    startnetworkon(nullptr, 0);
    while (networkport() == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    int gateway = networkport();
    if (gateway < 0) {
        std::printf("the loop could not listen\n");
        return 1;
    }

    std::printf("network loop benchmark (gateway vs the same peer straight)\n");
    shape.head = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n";
    shape.body = 2;
    // Every figure is the best of three runs, gateway and straight alternating, so a burst
    // of load from elsewhere on the machine weighs on both sides alike.
    for (int conns : {1, 32}) {
        int count = conns == 1 ? 5000 : 400;
        double via = 0, straight = 0, relayed = 0;
        for (int run = 0; run < 3; ++run) {
            via = std::max(via, requestrate(gateway, conns, count, nullptr));
            straight = std::max(straight, requestrate(directport, conns, count, nullptr));
            relayed = std::max(relayed, requestrate(relayport, conns, count, nullptr));
        }
        std::printf("requests/s, %2d keep-alive connections: gateway %8.0f  straight %8.0f  ratio %.2f\n", conns, via,
                    straight, via / straight);
        std::printf("                                         plain relay %8.0f  gateway/relay %.2f  "
                    "relay/straight %.2f\n",
                    relayed, via / relayed, relayed / straight);
    }
    double vialat = 1e9, straightlat = 1e9, viap99 = 1e9, straightp99 = 1e9;
    for (int run = 0; run < 3; ++run) {
        std::vector<double> v, s;
        requestrate(gateway, 1, 2000, &v);
        requestrate(directport, 1, 2000, &s);
        vialat = std::min(vialat, median(v));
        straightlat = std::min(straightlat, median(s));
        viap99 = std::min(viap99, percentile(v, 0.99));
        straightp99 = std::min(straightp99, percentile(s, 0.99));
    }
    std::printf("median latency per request: gateway %.1f us  straight %.1f us  added %.1f us\n", vialat, straightlat,
                vialat - straightlat);
    // An idle timeout paid anywhere on the path would show here as 10 000 us.
    std::printf("99th percentile latency:    gateway %.1f us  straight %.1f us\n", viap99, straightp99);

    const std::size_t big = 100u << 20;
    for (bool chunked : {false, true}) {
        shape.chunked = chunked;
        shape.body = big;
        shape.head = chunked ? "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                             : "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(big) + "\r\n\r\n";
        double via = 0, straight = 0;
        for (int run = 0; run < 3; ++run) {
            via = std::max(via, megabytespersecond(gateway));
            straight = std::max(straight, megabytespersecond(directport));
        }
        std::printf("100 MB %s body: gateway %7.1f MB/s  straight %7.1f MB/s  ratio %.2f\n",
                    chunked ? "chunked" : "counted", via, straight, via / straight);
    }

    peeruidcost();

    // Idle: nothing connected, the loop alone (the peers block in recv and cost nothing).
    double cpu0 = cpuseconds();
    auto t0 = clock_type::now();
    std::this_thread::sleep_for(std::chrono::seconds(3));
    double idle = (cpuseconds() - cpu0) / seconds(t0, clock_type::now());
    std::printf("idle loop CPU: %.2f ms per second (%.3f%% of one core)\n", idle * 1000, idle * 100);

    stopnetwork();
    for (auto &p : pipes)
        ::shutdown(p.fd, SHUT_RDWR);
    for (auto &t : peers)
        t.join();
    ::shutdown(directlistener, SHUT_RDWR);
    directacceptor.join();
    ::shutdown(relaylistener, SHUT_RDWR);
    relayacceptor.join();
    return 0;
}
