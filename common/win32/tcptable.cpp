#include "common/win32/winsocket.h"

#include "common/win32/tcptable.h"

#include <cstring>
#include <iphlpapi.h>
#include <windows.h>

namespace {

void setaddress(int &family, uint32_t (&words)[4], const UCHAR (&bytes)[16])
{
    std::memcpy(words, bytes, sizeof words);
    unmapaddress(family, words);
}

tcprow rowof(const MIB_TCPROW_OWNER_PID &r)
{
    tcprow row;
    row.family = AF_INET;
    row.localaddr[0] = r.dwLocalAddr;
    row.localport = static_cast<uint16_t>(r.dwLocalPort); // the port's two bytes as the wire has them
    row.remoteaddr[0] = r.dwRemoteAddr;
    row.remoteport = static_cast<uint16_t>(r.dwRemotePort);
    row.state = r.dwState;
    row.pid = r.dwOwningPid;
    return row;
}

tcprow rowof(const MIB_TCP6ROW_OWNER_PID &r)
{
    tcprow row;
    int remotefamily = AF_INET6;
    row.family = AF_INET6;
    setaddress(row.family, row.localaddr, r.ucLocalAddr);
    setaddress(remotefamily, row.remoteaddr, r.ucRemoteAddr);
    row.localport = static_cast<uint16_t>(r.dwLocalPort);
    row.remoteport = static_cast<uint16_t>(r.dwRemotePort);
    row.state = r.dwState;
    row.pid = r.dwOwningPid;
    return row;
}

template <typename TABLE> void appendrows(const std::vector<unsigned char> &buffer, std::vector<tcprow> &rows)
{
    const auto *table = reinterpret_cast<const TABLE *>(buffer.data());
    for (DWORD i = 0; i < table->dwNumEntries; ++i)
        rows.push_back(rowof(table->table[i]));
}

} // namespace

void unmapaddress(int &family, uint32_t (&words)[4])
{
    if (family == AF_INET6 && words[0] == 0 && words[1] == 0 && words[2] == htonl(0xffff)) {
        family = AF_INET;
        words[0] = words[3];
        words[1] = words[2] = words[3] = 0;
    }
}

bool readtcptable(int family, bool listening, std::vector<tcprow> &rows)
{
    const TCP_TABLE_CLASS kind = listening ? TCP_TABLE_OWNER_PID_LISTENER : TCP_TABLE_OWNER_PID_CONNECTIONS;
    std::vector<unsigned char> buffer;
    DWORD size = 0;
    DWORD rc = ERROR_INSUFFICIENT_BUFFER;
    // The table may grow between asking its size and reading it: a few tries, each with the
    // size the last one asked for.
    for (int tries = 0; tries < 4 && rc == ERROR_INSUFFICIENT_BUFFER; ++tries) {
        buffer.resize(size < sizeof(DWORD) ? sizeof(MIB_TCP6TABLE_OWNER_PID) : size);
        size = static_cast<DWORD>(buffer.size());
        rc = ::GetExtendedTcpTable(buffer.data(), &size, FALSE, static_cast<ULONG>(family), kind, 0);
    }
    if (rc != NO_ERROR)
        return false;
    if (family == AF_INET)
        appendrows<MIB_TCPTABLE_OWNER_PID>(buffer, rows);
    else
        appendrows<MIB_TCP6TABLE_OWNER_PID>(buffer, rows);
    return true;
}
