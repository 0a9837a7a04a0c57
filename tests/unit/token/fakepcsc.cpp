#include "fakepcsc.h"

#include "common/pcsc.h"

#include <algorithm>
#include <cstring>

fakepcsc fake;

fakereply okreply(std::vector<uint8_t> data, uint8_t result)
{
    data.push_back(0x90);
    data.push_back(result);
    return {SCARD_S_SUCCESS, data};
}

extern "C" {

const SCARD_IO_REQUEST g_rgSCardT0Pci = {SCARD_PROTOCOL_T0, sizeof(SCARD_IO_REQUEST)};
const SCARD_IO_REQUEST g_rgSCardT1Pci = {SCARD_PROTOCOL_T1, sizeof(SCARD_IO_REQUEST)};
const SCARD_IO_REQUEST g_rgSCardRawPci = {SCARD_PROTOCOL_RAW, sizeof(SCARD_IO_REQUEST)};

LONG SCardEstablishContext(DWORD, LPCVOID, LPCVOID, LPSCARDCONTEXT context)
{
    if (fake.contextfails)
        return SCARD_E_NO_SERVICE;
    if (fake.establishes++ > 0 && !fake.establishresults.empty()) {
        LONG rc = fake.establishresults.front();
        fake.establishresults.pop_front();
        if (rc != SCARD_S_SUCCESS)
            return rc;
    }
    *context = fake.nextcontext++;
    ++fake.opencontexts;
    fake.log.push_back("establish " + std::to_string(*context));
    return SCARD_S_SUCCESS;
}

LONG SCardReleaseContext(SCARDCONTEXT context)
{
    fake.contextreleased = true;
    --fake.opencontexts;
    fake.log.push_back("release " + std::to_string(context));
    return SCARD_S_SUCCESS;
}

LONG SCardListReaders(SCARDCONTEXT, LPCSTR, LPSTR out, LPDWORD length)
{
    if (fake.readers.empty() && fake.rawlist.empty())
        return SCARD_E_NO_READERS_AVAILABLE;
    std::string multi = fake.rawlist;
    if (multi.empty()) {
        for (auto &r : fake.readers)
            multi += r + '\0';
        multi += '\0';
    }
    if (out == nullptr) {
        *length = static_cast<DWORD>(multi.size());
        return SCARD_S_SUCCESS;
    }
    if (*length < multi.size())
        return SCARD_E_INSUFFICIENT_BUFFER;
    std::memcpy(out, multi.data(), multi.size());
    *length = static_cast<DWORD>(multi.size());
    return SCARD_S_SUCCESS;
}

LONG SCardConnect(SCARDCONTEXT context, LPCSTR name, DWORD share, DWORD protocols, LPSCARDHANDLE card, LPDWORD active)
{
    if (share != SCARD_SHARE_SHARED || (protocols & SCARD_PROTOCOL_T1) == 0)
        return SCARD_E_INVALID_PARAMETER;
    const bool again = !fake.connected.empty();
    fake.connected.push_back(name);
    if (std::find(fake.refusing.begin(), fake.refusing.end(), name) != fake.refusing.end() ||
        (again && fake.reconnectfails))
        return SCARD_E_SHARING_VIOLATION;
    if (again && !fake.connectresults.empty()) {
        LONG rc = fake.connectresults.front();
        fake.connectresults.pop_front();
        if (rc != SCARD_S_SUCCESS)
            return rc;
    }
    *card = fake.nexthandle++;
    fake.log.push_back("connect " + std::to_string(*card) + "@" + std::to_string(context));
    *active = SCARD_PROTOCOL_T1;
    ++fake.openhandles;
    return SCARD_S_SUCCESS;
}

LONG SCardDisconnect(SCARDHANDLE card, DWORD)
{
    fake.disconnected.push_back(card);
    fake.log.push_back("disconnect " + std::to_string(card));
    --fake.openhandles;
    return SCARD_S_SUCCESS;
}

LONG SCardTransmit(SCARDHANDLE card, const SCARD_IO_REQUEST *pci, LPCBYTE command, DWORD length,
                   SCARD_IO_REQUEST *, LPBYTE receive, LPDWORD received)
{
    if (pci != &g_rgSCardT1Pci)
        return SCARD_E_PROTO_MISMATCH;
    fake.commands.emplace_back(command, command + length);
    fake.transmithandles.push_back(card);
    fake.log.push_back("transmit " + std::to_string(card));
    if (fake.replies.empty())
        return SCARD_E_NOT_TRANSACTED;
    fakereply r = fake.replies.front();
    fake.replies.pop_front();
    if (r.rc != SCARD_S_SUCCESS)
        return r.rc;
    if (r.bytes.size() > *received)
        return SCARD_E_INSUFFICIENT_BUFFER;
    if (!r.bytes.empty())
        std::memcpy(receive, r.bytes.data(), r.bytes.size());
    *received = static_cast<DWORD>(r.bytes.size());
    return SCARD_S_SUCCESS;
}

} // extern "C"
