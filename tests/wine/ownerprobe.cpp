// The peer-owner check of the Windows gateway as Wine can show it (tests/wine/owner.sh):
// started by WINE_RUN, this program starts the real tokengate-headless.exe as its child,
// so both live in one Wine, and then
// - asks the gateway for PATH over 127.0.0.1 and [::1] as a process of its user that the
//   TCP owner table names: "own v4|v6: <status line>" ("own v4: closed" when closed out);
// - listens on 127.0.0.1:PROBEPORT, takes one connection from the caller (a Linux program)
//   and one from itself, and says which owner pid the table gives each, read by the
//   gateway's own lookup: "linux peer pid N", "own peer pid N self M";
// - says "waiting" and keeps the gateway serving until its standard input ends; each line
//   "ask" asks the gateway again: "again v4|v6: <status line>".
// Exit status 0 once it got that far, 1 on a failure it names.
//
//   ownerprobe.exe gateway.exe PATH PROBEPORT
#include "common/win32/winsocket.h"

#include "common/peeruid.h"
#include "common/win32/peerowner.h"
#include "common/win32/tcptable.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include <windows.h>

namespace {

constexpr int GATEWAY_WAIT_MS = 20000;
constexpr int PEER_WAIT_MS = 20000;

int fail(const char *what)
{
    std::fprintf(stderr, "ownerprobe: %s (error %d)\n", what, WSAGetLastError());
    return 1;
}

SOCKET connectto(int family, uint16_t port)
{
    SOCKET s = ::socket(family, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET)
        return s;
    int rc;
    if (family == AF_INET) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(port);
        rc = ::connect(s, reinterpret_cast<sockaddr *>(&a), sizeof a);
    } else {
        sockaddr_in6 a{};
        a.sin6_family = AF_INET6;
        a.sin6_addr = in6addr_loopback;
        a.sin6_port = htons(port);
        rc = ::connect(s, reinterpret_cast<sockaddr *>(&a), sizeof a);
    }
    if (rc != 0) {
        ::closesocket(s);
        return INVALID_SOCKET;
    }
    return s;
}

// The status line the gateway answers PATH with, or "closed" when it closes without one.
std::string ask(int family, const char *path)
{
    SOCKET s = connectto(family, 28016);
    if (s == INVALID_SOCKET)
        return "no connection";
    DWORD timeout = 10000;
    ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char *>(&timeout), sizeof timeout);
    std::string request = std::string("GET ") + path + " HTTP/1.1\r\nHost: 127.0.0.1:28016\r\nConnection: close\r\n\r\n";
    ::send(s, request.data(), static_cast<int>(request.size()), 0);
    std::string reply;
    char buffer[4096];
    for (;;) {
        int n = ::recv(s, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        reply.append(buffer, static_cast<size_t>(n));
        if (reply.find("\r\n") != std::string::npos)
            break;
    }
    ::closesocket(s);
    size_t end = reply.find("\r\n");
    return end == std::string::npos ? "closed" : reply.substr(0, end);
}

// The owner pid the table gives the peer of an accepted socket, as the gateway reads it.
unsigned long ownerpid(SOCKET accepted)
{
    peerquad q;
    if (!peerquadof(static_cast<int>(accepted), q))
        return ~0UL;
    std::vector<tcprow> rows;
    if (!readtcptable(AF_INET, false, rows))
        return ~0UL;
    return peerpid(rows, q);
}

SOCKET acceptwithin(SOCKET listener, int ms)
{
    fd_set set;
    FD_ZERO(&set);
    FD_SET(listener, &set);
    timeval tv{ms / 1000, (ms % 1000) * 1000};
    if (::select(0, &set, nullptr, nullptr, &tv) != 1)
        return INVALID_SOCKET;
    return ::accept(listener, nullptr, nullptr);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: ownerprobe gateway.exe PATH PROBEPORT\n");
        return 2;
    }
    WSADATA wsa;
    if (::WSAStartup(MAKEWORD(2, 2), &wsa) != 0)
        return fail("WSAStartup");
    const uint16_t probeport = static_cast<uint16_t>(std::atoi(argv[3]));

    std::string command = std::string("\"") + argv[1] + "\"";
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!::CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        return fail("cannot start the gateway");
    int status = 0;
    for (int waited = 0;; waited += 100) {
        SOCKET s = connectto(AF_INET, 28016);
        if (s != INVALID_SOCKET) {
            ::closesocket(s);
            break;
        }
        if (waited >= GATEWAY_WAIT_MS || ::WaitForSingleObject(pi.hProcess, 0) == WAIT_OBJECT_0) {
            ::TerminateProcess(pi.hProcess, 1);
            return fail("the gateway does not listen");
        }
        ::Sleep(100);
    }
    std::printf("own v4: %s\n", ask(AF_INET, argv[2]).c_str());
    std::printf("own v6: %s\n", ask(AF_INET6, argv[2]).c_str());
    std::fflush(stdout);

    SOCKET listener = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(probeport);
    if (listener == INVALID_SOCKET || ::bind(listener, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 ||
        ::listen(listener, 4) != 0) {
        status = fail("cannot listen on the probe port");
    } else {
        std::printf("listening\n");
        std::fflush(stdout);
        SOCKET linuxpeer = acceptwithin(listener, PEER_WAIT_MS);
        if (linuxpeer == INVALID_SOCKET) {
            status = fail("no connection from the caller");
        } else {
            std::printf("linux peer pid %lu\n", ownerpid(linuxpeer));
            std::fflush(stdout);
            ::closesocket(linuxpeer);
            SOCKET own = connectto(AF_INET, probeport);
            SOCKET ownpeer = own == INVALID_SOCKET ? INVALID_SOCKET : acceptwithin(listener, PEER_WAIT_MS);
            if (ownpeer == INVALID_SOCKET) {
                status = fail("no connection to itself");
            } else {
                std::printf("own peer pid %lu self %lu\n", ownerpid(ownpeer), ::GetCurrentProcessId());
                ::closesocket(ownpeer);
            }
            if (own != INVALID_SOCKET)
                ::closesocket(own);
        }
        ::closesocket(listener);
    }
    std::printf("waiting\n");
    std::fflush(stdout);
    char line[256];
    while (std::fgets(line, sizeof line, stdin) != nullptr) {
        if (std::strncmp(line, "ask", 3) != 0)
            continue;
        std::printf("again v4: %s\n", ask(AF_INET, argv[2]).c_str());
        std::printf("again v6: %s\n", ask(AF_INET6, argv[2]).c_str());
        std::fflush(stdout);
    }
    ::TerminateProcess(pi.hProcess, 0);
    ::WaitForSingleObject(pi.hProcess, 5000);
    ::CloseHandle(pi.hThread);
    ::CloseHandle(pi.hProcess);
    return status;
}
