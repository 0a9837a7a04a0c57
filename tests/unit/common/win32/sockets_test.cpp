// The Windows back end's sockets where Windows differs from Linux in meaning: a refused
// connect seen only in the exception set, the self-connected UDP wake-up, exclusive
// listeners, idle limits in milliseconds, Winsock's error numbers, sockets no started
// program inherits, the peer check's decision over owner-table rows, and the port holder.
#include "common/win32/winsocket.h"

#include "common/netio.h"
#include "common/portholder.h"
#include "common/socketset.h"
#include "common/wakeup.h"
#include "common/win32/peerowner.h"
#include "common/win32/tcptable.h"
#include "../looppair.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <iphlpapi.h>
#include <functional>
#include <map>
#include <sddl.h>
#include <string>
#include <thread>
#include <windows.h>

namespace {

using clock_type = std::chrono::steady_clock;

long long msince(clock_type::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(clock_type::now() - start).count();
}

// A loopback port nobody listens on: one the system just gave a listener, now closed.
uint16_t freeport()
{
    int fd = netio::listentcp(netio::loopback(), 0, 1);
    int port = netio::localport(fd);
    netio::closefd(fd);
    return static_cast<uint16_t>(port);
}

// A blocking client and its accepted end over 127.0.0.1.
struct blockingpair {
    int listener = -1, client = -1, server = -1;
    blockingpair()
    {
        listener = netio::listentcp(netio::loopback(), 0, 4);
        client = netio::connectblocking(netio::loopback(), static_cast<uint16_t>(netio::localport(listener)));
        for (int tries = 0; server < 0 && tries < 2000; ++tries) {
            server = netio::acceptnb(listener);
            if (server < 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    ~blockingpair()
    {
        netio::closefd(server);
        netio::closefd(client);
        netio::closefd(listener);
    }
};

TEST(win32sockets, arefusedconnectisanerrorinthesetsasked)
{
    ASSERT_TRUE(netio::startup());
    int listener = netio::listentcp(netio::loopback(), 0, 4);
    const uint16_t open = static_cast<uint16_t>(netio::localport(listener));
    const uint16_t closed = freeport();
    const struct {
        const char *why;
        uint16_t port;
        bool read, write, except;
        bool refused;
    } rows[] = {
        {"the loop's own way: written to, watched for errors", closed, false, true, true, true},
        {"watched for writing only, as poll's POLLERR would wake it", closed, false, true, false, true},
        {"watched for reading only", closed, true, false, false, true},
        {"all three sets", closed, true, true, true, true},
        {"a connect that succeeds is writable, no error", open, false, true, true, false},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.why);
        int fd = netio::connectnb(netio::loopback(), r.port);
        ASSERT_GE(fd, 0) << netio::lastcode();
        socketset s;
        s.clear();
        if (r.read)
            s.addread(fd);
        if (r.write)
            s.addwrite(fd);
        if (r.except)
            s.addexcept(fd);
        // Windows itself retries a refused connect for about two seconds.
        EXPECT_EQ(s.wait(5000), 1);
        EXPECT_EQ(s.isexcept(fd), r.except && r.refused);
        EXPECT_EQ(s.iswrite(fd), r.write);
        EXPECT_EQ(s.isread(fd), r.read && r.refused);
        EXPECT_EQ(netio::socketerror(fd), r.refused ? WSAECONNREFUSED : 0);
        closewatched(fd);
    }
    int accepted = netio::acceptnb(listener);
    netio::closefd(accepted);
    netio::closefd(listener);
}

TEST(win32sockets, thewakeupwakesaselectandadrainclearsit)
{
    int w = wakeup::create();
    ASSERT_GE(w, 0);
    looppairs quiet(1);
    socketset s;
    s.clear();
    s.addread(w);
    s.addread(quiet.fds[0]);
    EXPECT_EQ(s.wait(0), 0) << "not signalled yet";

    auto start = clock_type::now();
    std::thread signaller([w] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        wakeup::signal(w);
    });
    s.clear();
    s.addread(w);
    s.addread(quiet.fds[0]);
    EXPECT_EQ(s.wait(5000), 1);
    signaller.join();
    EXPECT_TRUE(s.isread(w));
    EXPECT_FALSE(s.isread(quiet.fds[0]));
    EXPECT_LT(msince(start), 4000) << "woken by the signal, not by the time limit";

    // Many signals, one drain: the next wait sleeps again.
    for (int i = 0; i < 500; ++i)
        wakeup::signal(w);
    wakeup::drain(w);
    s.clear();
    s.addread(w);
    EXPECT_EQ(s.wait(50), 0);
    // And a signal after the drain wakes the next wait.
    wakeup::signal(w);
    s.clear();
    s.addread(w);
    EXPECT_EQ(s.wait(1000), 1);
    wakeup::drain(w);
    wakeup::signal(-1); // nothing to signal: no effect, no crash
    wakeup::drain(-1);
    netio::closefd(w);
}

TEST(win32sockets, anemptywaitstilllastsitstime)
{
    // A loop always watches its wake-up, but a set left empty must not spin.
    socketset s;
    s.clear();
    auto start = clock_type::now();
    EXPECT_EQ(s.wait(200), 0);
    EXPECT_GE(msince(start), 150);
}

// Closed without closewatched, a watched handle makes Windows' select fail as a whole; the
// wait reports it as poll reports an invalid descriptor, and the other sockets as usual.
TEST(win32sockets, asocketclosedbehindthesetsbackisreportednotafailure)
{
    looppairs p(2);
    ASSERT_TRUE(netio::sendall(p.fds[3], "x", 1));
    ASSERT_TRUE(looppairs::arrived(p.fds[2]));
    int stale = p.fds[0];
    socketset s;
    s.clear();
    s.addread(stale);
    s.addread(p.fds[2]);
    netio::closefd(p.fds[0]);
    EXPECT_EQ(s.wait(100), 2);
    EXPECT_TRUE(s.isread(stale));
    EXPECT_TRUE(s.isread(p.fds[2]));
}

TEST(win32sockets, noneofoursocketsisinherited)
{
    blockingpair pair;
    int connecting = netio::connectnb(netio::loopback(), static_cast<uint16_t>(netio::localport(pair.listener)));
    int w = wakeup::create();
    const struct {
        const char *why;
        int fd;
    } rows[] = {
        {"a listener", pair.listener},
        {"a blocking connect", pair.client},
        {"an accepted connection", pair.server},
        {"a non-blocking connect", connecting},
        {"the wake-up", w},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.why);
        ASSERT_GE(r.fd, 0);
        DWORD flags = 0;
        ASSERT_TRUE(::GetHandleInformation(reinterpret_cast<HANDLE>(winsocket::handle(r.fd)), &flags));
        EXPECT_EQ(flags & HANDLE_FLAG_INHERIT, 0u);
    }
    netio::closefd(connecting);
    netio::closefd(w);
}

TEST(win32sockets, anexclusivelistenerkeepseveryothersocketoffitsport)
{
    int first = netio::listentcp(netio::loopback(), 0, 4);
    ASSERT_GE(first, 0);
    const uint16_t port = static_cast<uint16_t>(netio::localport(first));
    EXPECT_EQ(netio::listentcp(netio::loopback(), port, 4), -1);
    EXPECT_EQ(netio::lasterror(), netio::neterror::ADDRINUSE);
    EXPECT_EQ(netio::lastcode(), WSAEADDRINUSE);

    // What another program would try: SO_REUSEADDR, on the same address or on every one.
    for (uint32_t addr : {netio::loopback(), static_cast<uint32_t>(htonl(INADDR_ANY))}) {
        SCOPED_TRACE(addr == netio::loopback() ? "127.0.0.1" : "0.0.0.0");
        SOCKET other = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        ASSERT_NE(other, INVALID_SOCKET);
        BOOL one = TRUE;
        ASSERT_EQ(::setsockopt(other, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char *>(&one), sizeof one), 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(port);
        sa.sin_addr.s_addr = addr;
        EXPECT_EQ(::bind(other, reinterpret_cast<sockaddr *>(&sa), sizeof sa), SOCKET_ERROR);
        int error = ::WSAGetLastError();
        EXPECT_TRUE(error == WSAEADDRINUSE || error == WSAEACCES) << error;
        ::closesocket(other);
    }
    netio::closefd(first);
    int again = netio::listentcp(netio::loopback(), port, 4);
    EXPECT_GE(again, 0) << "free once its listener is closed: " << netio::lastcode();
    netio::closefd(again);
}

TEST(win32sockets, anidlelimitisinsecondsnotmilliseconds)
{
    blockingpair p;
    ASSERT_GE(p.client, 0);
    ASSERT_GE(p.server, 0);
    netio::setidletimeout(p.client, 1);
    char buffer[4];
    auto start = clock_type::now();
    EXPECT_EQ(netio::recvonce(p.client, buffer, sizeof buffer), -1);
    long long waited = msince(start);
    EXPECT_GE(waited, 500) << "a limit of one second gave up after " << waited << " ms";
    EXPECT_LT(waited, 10000);
    EXPECT_EQ(netio::lasterror(), netio::neterror::WOULDBLOCK);
    EXPECT_EQ(netio::lastcode(), WSAETIMEDOUT);
    EXPECT_EQ(netio::lastcode(), netio::codeof(netio::neterror::WOULDBLOCK));
}

TEST(win32sockets, lasterrorreadswinsocksnumbers)
{
    int held = netio::listentcp(netio::loopback(), 0, 4);
    const uint16_t heldport = static_cast<uint16_t>(netio::localport(held));
    const uint16_t closed = freeport();
    looppairs quiet(1);
    char buffer[4];
    uint32_t testnet = 0; // 192.0.2.1: documentation's address, on no machine
    ASSERT_TRUE(netio::parseipv4("192.0.2.1", testnet));
    const struct {
        const char *why;
        std::function<bool()> fails;
        netio::neterror error;
        int code;
    } rows[] = {
        {"a listener on a held port", [&] { return netio::listentcp(netio::loopback(), heldport, 4) == -1; },
         netio::neterror::ADDRINUSE, WSAEADDRINUSE},
        {"a listener on an address this machine lacks", [&] { return netio::listentcp(testnet, 0, 4) == -1; },
         netio::neterror::NOADDRESS, WSAEADDRNOTAVAIL},
        {"nothing to read yet", [&] { return netio::recvsome(quiet.fds[0], buffer, sizeof buffer) == -2; },
         netio::neterror::WOULDBLOCK, WSAEWOULDBLOCK},
        {"a refused blocking connect", [&] { return netio::connectblocking(netio::loopback(), closed) == -1; },
         netio::neterror::OTHER, WSAECONNREFUSED},
        {"a send on a handle that is no socket", [&] { return netio::sendsome(0x7ffffff0, "x", 1) == -1; },
         netio::neterror::OTHER, WSAENOTSOCK},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.why);
        EXPECT_TRUE(r.fails());
        EXPECT_EQ(netio::lasterror(), r.error);
        EXPECT_EQ(netio::lastcode(), r.code);
    }
    // The numbers messages show for the kinds are Winsock's.
    EXPECT_EQ(netio::codeof(netio::neterror::MESSAGESIZE), WSAEMSGSIZE);
    EXPECT_EQ(netio::codeof(netio::neterror::ADDRINUSE), WSAEADDRINUSE);
    EXPECT_EQ(netio::codeof(netio::neterror::NONE), 0);
    netio::closefd(held);
}

TEST(win32sockets, parseipv4takesonlyadottedquad)
{
    // Windows' inet_pton must agree with Linux' on what the gate settings accept.
    const struct {
        const char *text;
        bool ok;
    } rows[] = {
        {"10.0.0.1", true}, {"127.0.0.1", true}, {"255.255.255.255", true}, {"10.0.0", false},
        {"10.0.0.256", false}, {" 10.0.0.1", false}, {"10.0.0.1 ", false}, {"localhost", false},
        {"::1", false}, {"", false}, {"0x7f.0.0.1", false}, {"10.0.0.1.2", false},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.text);
        uint32_t addr = 0x5a5a5a5a;
        EXPECT_EQ(netio::parseipv4(r.text, addr), r.ok);
    }
}

sidbytes sidof(const wchar_t *text)
{
    PSID sid = nullptr;
    if (!::ConvertStringSidToSidW(text, &sid))
        return {};
    auto *bytes = static_cast<unsigned char *>(sid);
    sidbytes out(bytes, bytes + ::GetLengthSid(sid));
    ::LocalFree(sid);
    return out;
}

tcprow ipv4row(uint16_t localport, uint16_t remoteport, unsigned long state, unsigned long pid)
{
    tcprow row;
    row.family = AF_INET;
    row.localaddr[0] = row.remoteaddr[0] = htonl(INADDR_LOOPBACK);
    row.localport = htons(localport);
    row.remoteport = htons(remoteport);
    row.state = state;
    row.pid = pid;
    return row;
}

TEST(win32peerowner, thedecisionoverscriptedrows)
{
    // Us on 127.0.0.1:28016, the peer on 127.0.0.1:40000.
    const peerquad q = ipv4quad(htonl(INADDR_LOOPBACK), htons(28016), htonl(INADDR_LOOPBACK), htons(40000));
    const sidbytes own = sidof(L"S-1-5-21-1004336348-1177238915-682003330-1001");
    const std::map<unsigned long, sidbytes> users = {
        {100, own},
        {200, sidof(L"S-1-5-21-1004336348-1177238915-682003330-1002")}, // another user of the machine
        {300, sidof(L"S-1-5-18")},                                         // LocalSystem
        {400, sidof(L"S-1-5-19")},                                         // LocalService is not SYSTEM
        {500, {}},                                                         // a process that cannot be opened
    };
    ASSERT_FALSE(own.empty());
    auto userof = [&](unsigned long pid) {
        auto found = users.find(pid);
        return found == users.end() ? sidbytes{} : found->second;
    };
    const tcprow ourend = ipv4row(28016, 40000, MIB_TCP_STATE_ESTAB, 100);
    const struct {
        const char *why;
        std::vector<tcprow> rows;
        peerowner verdict;
    } rows[] = {
        {"the peer is this user's", {ourend, ipv4row(40000, 28016, MIB_TCP_STATE_ESTAB, 100)}, peerowner::OURS},
        {"another user's peer", {ourend, ipv4row(40000, 28016, MIB_TCP_STATE_ESTAB, 200)}, peerowner::FOREIGN},
        {"a service running as LocalSystem", {ipv4row(40000, 28016, MIB_TCP_STATE_ESTAB, 300)}, peerowner::OURS},
        {"LocalService", {ipv4row(40000, 28016, MIB_TCP_STATE_ESTAB, 400)}, peerowner::FOREIGN},
        {"a process whose user cannot be read", {ipv4row(40000, 28016, MIB_TCP_STATE_ESTAB, 500)}, peerowner::FOREIGN},
        {"pid 0 (what Wine 8 reports)", {ipv4row(40000, 28016, MIB_TCP_STATE_ESTAB, 0)}, peerowner::UNKNOWN},
        {"no row for the peer", {ourend}, peerowner::UNKNOWN},
        {"an empty table", {}, peerowner::UNKNOWN},
        {"a peer that closed: time-wait, its pid maybe another's now",
         {ipv4row(40000, 28016, MIB_TCP_STATE_TIME_WAIT, 100)}, peerowner::UNKNOWN},
        {"a peer that half-closed still holds its socket", {ipv4row(40000, 28016, MIB_TCP_STATE_FIN_WAIT2, 100)},
         peerowner::OURS},
        {"another peer port", {ipv4row(40001, 28016, MIB_TCP_STATE_ESTAB, 100)}, peerowner::UNKNOWN},
        {"a peer of another of our ports", {ipv4row(40000, 28017, MIB_TCP_STATE_ESTAB, 100)}, peerowner::UNKNOWN},
        {"the first matching row decides", {ipv4row(40000, 28016, MIB_TCP_STATE_ESTAB, 200), ipv4row(40000, 28016, MIB_TCP_STATE_ESTAB, 100)},
         peerowner::FOREIGN},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.why);
        EXPECT_EQ(judgepeer(r.rows, q, own, userof), r.verdict);
    }

    // The IPv6 loopback: all four words count; an IPv4 row is not an IPv6 peer.
    peerquad q6;
    q6.family = AF_INET6;
    q6.localaddr[3] = q6.peeraddr[3] = htonl(1);
    q6.localport = htons(28016);
    q6.peerport = htons(40000);
    tcprow v6 = ipv4row(40000, 28016, MIB_TCP_STATE_ESTAB, 100);
    v6.family = AF_INET6;
    v6.localaddr[0] = v6.remoteaddr[0] = 0;
    v6.localaddr[3] = v6.remoteaddr[3] = htonl(1);
    tcprow otherv6 = v6;
    otherv6.localaddr[3] = htonl(2);
    EXPECT_EQ(judgepeer({v6}, q6, own, userof), peerowner::OURS);
    EXPECT_EQ(judgepeer({otherv6}, q6, own, userof), peerowner::UNKNOWN);
    EXPECT_EQ(judgepeer({ipv4row(40000, 28016, MIB_TCP_STATE_ESTAB, 100)}, q6, own, userof), peerowner::UNKNOWN);
    EXPECT_EQ(judgepeer({v6}, q, own, userof), peerowner::UNKNOWN);
}

TEST(win32peerowner, anipv4mappedaddressistheipv4addressitcarries)
{
    const struct {
        const char *why;
        uint32_t words[4];
        int family;
        uint32_t word0;
    } rows[] = {
        {"::ffff:127.0.0.1", {0, 0, htonl(0xffff), htonl(INADDR_LOOPBACK)}, AF_INET, htonl(INADDR_LOOPBACK)},
        {"::1 stays IPv6", {0, 0, 0, htonl(1)}, AF_INET6, 0},
        {"::fffe:127.0.0.1 is no mapped address", {0, 0, htonl(0xfffe), htonl(INADDR_LOOPBACK)}, AF_INET6, 0},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.why);
        int family = AF_INET6;
        uint32_t words[4] = {r.words[0], r.words[1], r.words[2], r.words[3]};
        unmapaddress(family, words);
        EXPECT_EQ(family, r.family);
        EXPECT_EQ(words[0], r.word0);
    }
}

// The owner pid the system's table gives for the peer's end of fd's connection, 0 when the
// row names none; -1 when the table has no such row.
long peerrowpid(int fd)
{
    peerquad q;
    EXPECT_TRUE(peerquadof(fd, q));
    std::vector<tcprow> rows;
    EXPECT_TRUE(readtcptable(AF_INET, false, rows));
    for (const tcprow &row : rows)
        if (row.localport == q.peerport && row.remoteport == q.localport && row.localaddr[0] == q.peeraddr[0]) {
            EXPECT_EQ(row.state, static_cast<unsigned long>(MIB_TCP_STATE_ESTAB));
            return static_cast<long>(row.pid);
        }
    return -1;
}

// The live path through the system's table. Wine 8 names a socket's owner only once the
// owning process has used the socket itself (a send, a receive, an option set, getpeername:
// seen), never right after connect or accept: Windows always does. The table's word is
// followed either way: a named owner of this user is admitted, an unnamed one refused.
TEST(win32peerowner, ourownconnectionthroughthesystemstable)
{
    {
        SCOPED_TRACE("a client that has not used its socket yet");
        blockingpair p;
        ASSERT_GE(p.server, 0);
        long pid = peerrowpid(p.server);
        ASSERT_GE(pid, 0) << "the peer's end is in the table, ports as the wire has them";
        if (pid != 0) {
            EXPECT_EQ(pid, static_cast<long>(::GetCurrentProcessId()));
            int s = p.server;
            EXPECT_EQ(admitlocalpeer(s), s);
        } else {
            std::printf("no owner named for an unused socket (Wine 8): refused\n");
            EXPECT_EQ(admitlocalpeer(p.server), -1);
            p.server = -1; // closed by the refusal
        }
    }
    {
        SCOPED_TRACE("a client that has sent its request");
        blockingpair p;
        ASSERT_GE(p.server, 0);
        ASSERT_TRUE(netio::sendall(p.client, "GET", 3));
        EXPECT_EQ(peerrowpid(p.server), static_cast<long>(::GetCurrentProcessId()));
        int s = p.server;
        EXPECT_EQ(admitlocalpeer(s), s);
        // And the client's check of its server. Wine 8 never names the owner of an
        // accepted socket (seen, whatever the process does with it): unknown, refused.
        long serverpid = peerrowpid(p.client);
        ASSERT_GE(serverpid, 0);
        if (serverpid != 0) {
            EXPECT_TRUE(ownlocalserver(p.client, 200));
        } else {
            std::printf("no owner named for an accepted socket (Wine 8): the server is refused\n");
            auto start = clock_type::now();
            EXPECT_FALSE(ownlocalserver(p.client, 200));
            EXPECT_GE(msince(start), 150) << "asked again until the time was up";
        }
    }
    EXPECT_EQ(admitlocalpeer(-1), -1);
    EXPECT_FALSE(ownlocalserver(-1, 0));
}

TEST(win32portholder, ourownlistenerholdstheport)
{
    int listener = netio::listentcp(netio::loopback(), 0, 4);
    ASSERT_GE(listener, 0);
    const uint16_t port = static_cast<uint16_t>(netio::localport(listener));
    // Wine 8 names the owner of a listener only once its process has used the socket
    // itself (seen: an ioctl does); Windows always names it.
    netio::hasunread(listener);
    portholder holder = findportholderon(loopbackaddress::IPV4, port);
    EXPECT_TRUE(holder.held);
    EXPECT_FALSE(holder.absent);
    EXPECT_FALSE(holder.gateway);
    if (holder.pid != 0) {
        EXPECT_EQ(holder.pid, static_cast<long>(::GetCurrentProcessId()));
        EXPECT_EQ(holder.program, "unit_win32sockets.exe");
        EXPECT_EQ(describeholder(holder), "занят программой unit_win32sockets.exe (pid " + std::to_string(holder.pid) + ", это не шлюз)");
    } else {
        std::printf("the system names no listener's owner (pid 0)\n");
        EXPECT_TRUE(holder.program.empty());
        EXPECT_EQ(describeholder(holder), "занят процессом, которого не видно (другого пользователя)");
    }
    EXPECT_TRUE(findportholder(port).held);
    netio::closefd(listener);
    holder = findportholder(port);
    EXPECT_FALSE(holder.held);
    EXPECT_EQ(describeholder(holder), holder.absent ? describeholder(holder) : std::string("свободен"));
}

} // namespace
