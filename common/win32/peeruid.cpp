#include "common/win32/winsocket.h"

#include "common/netio.h"
#include "common/win32/peerowner.h"

#include <cstring>
#include <windows.h>

// On Windows the owner of a loopback peer is found through the TCP owner table (the pid
// that holds the peer's end) and that process's token (its user's SID). Terminal servers
// put many users on one machine, so this matters more here than on Linux.

namespace {

struct handleholder {
    HANDLE h;
    ~handleholder()
    {
        if (h != nullptr)
            ::CloseHandle(h);
    }
};

sidbytes userofprocess(HANDLE process)
{
    handleholder token{nullptr};
    if (!::OpenProcessToken(process, TOKEN_QUERY, &token.h))
        return {};
    DWORD size = 0;
    ::GetTokenInformation(token.h, TokenUser, nullptr, 0, &size);
    if (size == 0)
        return {};
    std::vector<unsigned char> buffer(size);
    if (!::GetTokenInformation(token.h, TokenUser, buffer.data(), size, &size))
        return {};
    PSID sid = reinterpret_cast<TOKEN_USER *>(buffer.data())->User.Sid;
    if (!::IsValidSid(sid))
        return {};
    auto *bytes = static_cast<unsigned char *>(sid);
    return sidbytes(bytes, bytes + ::GetLengthSid(sid));
}

sidbytes userofpid(unsigned long pid)
{
    // The least access that reads a token; another user's process refuses even that,
    // which leaves the user unread: refused.
    handleholder process{::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid)};
    if (process.h == nullptr)
        return {};
    return userofprocess(process.h);
}

const sidbytes &ownuser()
{
    static const sidbytes own = userofprocess(::GetCurrentProcess());
    return own;
}

// Fills one side of q from a socket address; false for another family.
bool fromsockaddr(const sockaddr_storage &sa, uint32_t (&words)[4], uint16_t &port, int &family)
{
    if (sa.ss_family == AF_INET) {
        const auto &in = reinterpret_cast<const sockaddr_in &>(sa);
        family = AF_INET;
        words[0] = in.sin_addr.s_addr;
        port = in.sin_port;
        return true;
    }
    if (sa.ss_family != AF_INET6)
        return false;
    const auto &in6 = reinterpret_cast<const sockaddr_in6 &>(sa);
    std::memcpy(words, &in6.sin6_addr, sizeof words);
    family = AF_INET6;
    unmapaddress(family, words);
    port = in6.sin6_port;
    return true;
}

// The owner of fd's peer, from the tables of both families: a peer on an IPv6 socket may
// reach an IPv4 address through an IPv4-mapped one, and which table lists it is the
// system's business.
peerowner ownerofpeer(int fd)
{
    peerquad q;
    if (!peerquadof(fd, q))
        return peerowner::FOREIGN; // not a connected socket: nobody's to trust
    std::vector<tcprow> rows;
    bool v4 = readtcptable(AF_INET, false, rows);
    bool v6 = readtcptable(AF_INET6, false, rows);
    if (!v4 && !v6)
        return peerowner::UNKNOWN;
    return judgepeer(rows, q, ownuser(), userofpid);
}

} // namespace

peerquad ipv4quad(uint32_t localaddr, uint16_t localport, uint32_t peeraddr, uint16_t peerport)
{
    peerquad q;
    q.family = AF_INET;
    q.localaddr[0] = localaddr;
    q.localport = localport;
    q.peeraddr[0] = peeraddr;
    q.peerport = peerport;
    return q;
}

bool peerquadof(int fd, peerquad &q)
{
    sockaddr_storage local{}, peer{};
    int locallen = sizeof local, peerlen = sizeof peer;
    SOCKET s = winsocket::handle(fd);
    if (fd < 0 || ::getsockname(s, reinterpret_cast<sockaddr *>(&local), &locallen) != 0 ||
        ::getpeername(s, reinterpret_cast<sockaddr *>(&peer), &peerlen) != 0)
        return false;
    peerquad found;
    int peerfamily = 0;
    if (!fromsockaddr(local, found.localaddr, found.localport, found.family) ||
        !fromsockaddr(peer, found.peeraddr, found.peerport, peerfamily) || peerfamily != found.family)
        return false;
    q = found;
    return true;
}

int admitlocalpeer(int fd)
{
    if (fd < 0)
        return fd;
    peerowner owner = ownerofpeer(fd);
    if (owner == peerowner::OURS)
        return fd;
#ifdef PEEROWNER_UNLISTED_ADMITTED
    // The Wine bed's test build only (tests/wine): Wine's table names only the processes of
    // the gateway's own Wine, so the bed's Linux clients come without an owner. A peer the
    // table does name is still judged by its user.
    if (owner == peerowner::UNKNOWN)
        return fd;
#endif
    netio::closefd(fd);
    return -1;
}

bool ownlocalserver(int fd, int waitms)
{
    // Timed by the clock, not by counting steps: reading the tables of a busy machine can
    // take longer than a step.
    constexpr DWORD STEP_MS = 2;
    const ULONGLONG until = ::GetTickCount64() + static_cast<ULONGLONG>(waitms < 0 ? 0 : waitms);
    for (;;) {
        peerowner owner = ownerofpeer(fd);
        if (owner != peerowner::UNKNOWN)
            return owner == peerowner::OURS;
        if (::GetTickCount64() >= until)
            return false;
        ::Sleep(STEP_MS);
    }
}
