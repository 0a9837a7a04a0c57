#include "common/win32/winsocket.h"

#include "common/win32/peerowner.h"

#include <iphlpapi.h>
#include <windows.h>

namespace {

bool sameaddress(int family, const uint32_t (&a)[4], const uint32_t (&b)[4])
{
    int n = family == AF_INET ? 1 : 4;
    for (int i = 0; i < n; ++i)
        if (a[i] != b[i])
            return false;
    return true;
}

// A closed connection's row outlives the process that held it, and its pid may already
// belong to another program: only a socket some process still holds names an owner.
bool liveowner(const tcprow &row)
{
    return row.pid != 0 && row.state != MIB_TCP_STATE_TIME_WAIT && row.state != MIB_TCP_STATE_CLOSED &&
           row.state != MIB_TCP_STATE_DELETE_TCB;
}

bool validsid(const sidbytes &sid)
{
    return sid.size() >= 8 && ::IsValidSid(const_cast<unsigned char *>(sid.data())) &&
           ::GetLengthSid(const_cast<unsigned char *>(sid.data())) == sid.size();
}

} // namespace

unsigned long peerpid(const std::vector<tcprow> &rows, const peerquad &q)
{
    for (const tcprow &row : rows) {
        if (row.family != q.family || row.localport != q.peerport || row.remoteport != q.localport ||
            !sameaddress(q.family, row.localaddr, q.peeraddr) || !sameaddress(q.family, row.remoteaddr, q.localaddr))
            continue;
        return liveowner(row) ? row.pid : 0;
    }
    return 0;
}

peerowner judgepeer(const std::vector<tcprow> &rows, const peerquad &q, const sidbytes &own,
                    const std::function<sidbytes(unsigned long pid)> &userof)
{
    unsigned long pid = peerpid(rows, q);
    if (pid == 0)
        return peerowner::UNKNOWN;
    sidbytes user = userof(pid);
    if (!validsid(user) || !validsid(own))
        return peerowner::FOREIGN;
    PSID sid = user.data();
    if (::EqualSid(sid, const_cast<unsigned char *>(own.data())) || ::IsWellKnownSid(sid, WinLocalSystemSid))
        return peerowner::OURS;
    return peerowner::FOREIGN;
}
