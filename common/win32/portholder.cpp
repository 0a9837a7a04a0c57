#include "common/win32/winsocket.h"

#include "common/portholder.h"
#include "common/textchars.h"
#include "common/win32/tcptable.h"

#include <cwchar>
#include <vector>
#include <windows.h>

namespace {

enum bindresult { BIND_FREE, BIND_HELD, BIND_ABSENT };

// Binds as the gateway does (SO_EXCLUSIVEADDRUSE, IPv6 only on ::1) and lets go at once;
// never listens, so no browser reaches this socket.
bindresult trybind(loopbackaddress which, std::uint16_t port)
{
    bool v6 = which == loopbackaddress::IPV6;
    int fd = winsocket::create(v6 ? AF_INET6 : AF_INET, SOCK_STREAM, IPPROTO_TCP, true);
    if (fd < 0) // else the gateway's own bind will tell
        return v6 && ::WSAGetLastError() == WSAEAFNOSUPPORT ? BIND_ABSENT : BIND_FREE;
    SOCKET s = winsocket::handle(fd);
    BOOL one = TRUE;
    ::setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char *>(&one), sizeof one);
    int rc;
    if (v6) {
        DWORD only = 1;
        ::setsockopt(s, IPPROTO_IPV6, IPV6_V6ONLY, reinterpret_cast<const char *>(&only), sizeof only);
        sockaddr_in6 address{};
        address.sin6_family = AF_INET6;
        address.sin6_port = htons(port);
        address.sin6_addr = in6addr_loopback;
        rc = ::bind(s, reinterpret_cast<sockaddr *>(&address), sizeof address);
    } else {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        rc = ::bind(s, reinterpret_cast<sockaddr *>(&address), sizeof address);
    }
    int error = ::WSAGetLastError();
    ::closesocket(s);
    if (rc == 0)
        return BIND_FREE;
    if (v6 && (error == WSAEADDRNOTAVAIL || error == WSAEAFNOSUPPORT))
        return BIND_ABSENT;
    // WSAEACCES: held by a socket with SO_EXCLUSIVEADDRUSE, or kept by the system for itself.
    return error == WSAEADDRINUSE || error == WSAEACCES ? BIND_HELD : BIND_FREE;
}

// The pid listening on port in one family's table, 0 when none is seen.
unsigned long listeningpid(int family, std::uint16_t port)
{
    std::vector<tcprow> rows;
    if (!readtcptable(family, true, rows))
        return 0;
    for (const tcprow &row : rows)
        if (row.localport == htons(port) && row.pid != 0)
            return row.pid;
    return 0;
}

std::string utf8(const wchar_t *text, int length)
{
    int n = ::WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    if (n <= 0)
        return {};
    std::string out(static_cast<std::size_t>(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text, length, out.data(), n, nullptr, nullptr);
    return out;
}

// The file name of the process's program ("nginx.exe"), empty when it cannot be read
// (another user's process, or one already gone).
std::string programof(unsigned long pid)
{
    HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (process == nullptr)
        return {};
    wchar_t path[MAX_PATH * 2];
    DWORD length = sizeof path / sizeof path[0];
    BOOL ok = ::QueryFullProcessImageNameW(process, 0, path, &length);
    ::CloseHandle(process);
    if (!ok || length == 0)
        return {};
    const wchar_t *name = path;
    for (DWORD i = 0; i < length; ++i)
        if (path[i] == L'\\' || path[i] == L'/')
            name = path + i + 1;
    return utf8(name, static_cast<int>(path + length - name));
}

// Windows' file names ignore case: TOKENGATE.EXE is the gateway too.
bool isgateway(const std::string &program)
{
    return equalnocase(program, "tokengate.exe") || equalnocase(program, "tokengate-headless.exe");
}

} // namespace

portholder findportholderon(loopbackaddress address, std::uint16_t port)
{
    portholder holder;
    holder.address = address;
    bindresult bound = trybind(address, port);
    holder.absent = bound == BIND_ABSENT;
    if (bound != BIND_HELD)
        return holder;
    holder.held = true;
    // A listener on every address of the other family can hold this one too (a dual-stack
    // socket on [::] holds 127.0.0.1), so both tables are searched, this family's first.
    bool v6 = address == loopbackaddress::IPV6;
    unsigned long pid = listeningpid(v6 ? AF_INET6 : AF_INET, port);
    if (pid == 0)
        pid = listeningpid(v6 ? AF_INET : AF_INET6, port);
    // A holder whose program cannot be read counts as unseen, as on Linux, where such a
    // process's descriptors cannot be read either.
    holder.program = pid != 0 ? programof(pid) : std::string();
    holder.pid = holder.program.empty() ? 0 : static_cast<long>(pid);
    holder.gateway = isgateway(holder.program);
    return holder;
}
