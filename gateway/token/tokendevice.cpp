#include "gateway/token/tokendevice.h"

#include "common/tokenproto.h"

#include <PCSC/winscard.h>
#include <PCSC/wintypes.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

namespace {

// pcsc-lite's handles are LONGs; the header keeps them as intptr_t so that it needs no
// PC/SC include. Both are the width of a pointer on every platform pcsc-lite supports.
static_assert(sizeof(SCARDHANDLE) <= sizeof(intptr_t) && sizeof(SCARDCONTEXT) <= sizeof(intptr_t));

// The token offers T=1; T=0 is offered too so that the connect itself never fails on a
// reader that negotiates first and asks later.
constexpr DWORD OFFERED_PROTOCOLS = SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1;

bool istokenreader(const char *name)
{
    return std::strncmp(name, TOKEN_READER_PREFIX, TOKEN_READER_PREFIX_LEN) == 0;
}

// The reader list as a multi-string (names, each zero-terminated, then an empty name).
// Returns the PC/SC result; on success names holds the list.
LONG listreaders(SCARDCONTEXT context, std::vector<char> &names)
{
    DWORD length = 0;
    LONG rc = SCardListReaders(context, nullptr, nullptr, &length);
    if (rc != SCARD_S_SUCCESS)
        return rc;
    try {
        names.assign(length + 2, 0); // two spare terminators: a short list still ends
    } catch (const std::bad_alloc &) {
        return SCARD_E_NO_MEMORY;
    }
    return SCardListReaders(context, nullptr, names.data(), &length);
}

// Shared-mode connect to one reader. Returns the handle, 0 when the reader refused.
SCARDHANDLE connectreader(SCARDCONTEXT context, const char *name)
{
    SCARDHANDLE handle = 0;
    DWORD protocol = 0;
    if (SCardConnect(context, name, SCARD_SHARE_SHARED, OFFERED_PROTOCOLS, &handle, &protocol) !=
        SCARD_S_SUCCESS)
        return 0;
    return handle;
}

// One T=1 transmit. received: on return the byte count the reader delivered.
LONG transmit(SCARDHANDLE card, const uint8_t *command, size_t length, uint8_t *receive,
              DWORD &received)
{
    received = TOKEN_REPLY_MAX;
    return SCardTransmit(card, SCARD_PCI_T1, command, static_cast<DWORD>(length), nullptr, receive,
                         &received);
}

} // namespace

tokendevice::tokendevice()
{
    SCARDCONTEXT established = 0;
    if (SCardEstablishContext(SCARD_SCOPE_USER, nullptr, nullptr, &established) == SCARD_S_SUCCESS) {
        context = static_cast<intptr_t>(established);
        contextready = 1;
    }
}

tokendevice::~tokendevice()
{
    if (context != 0)
        SCardReleaseContext(static_cast<SCARDCONTEXT>(context));
}

int tokendevice::connecttoken()
{
    std::lock_guard<std::mutex> hold(lock);
    if (contextready == 0)
        return 0;
    std::vector<char> names;
    if (listreaders(static_cast<SCARDCONTEXT>(context), names) != SCARD_S_SUCCESS)
        return 0;
    for (const char *name = names.data(); *name != 0; name += std::strlen(name) + 1) {
        if (!istokenreader(name))
            continue;
        SCARDHANDLE handle = connectreader(static_cast<SCARDCONTEXT>(context), name);
        if (handle == 0)
            continue;
        // A handle already held (a second connect) is released, not leaked.
        if (card != 0)
            SCardDisconnect(static_cast<SCARDHANDLE>(card), SCARD_LEAVE_CARD);
        card = static_cast<intptr_t>(handle);
        std::memset(reader, 0, sizeof reader);
        std::strncpy(reader, name, sizeof reader - 1);
        return 1;
    }
    return 0;
}

long tokendevice::disconnect()
{
    std::lock_guard<std::mutex> hold(lock);
    if (card == 0)
        return SCARD_E_INVALID_HANDLE;
    LONG rc = SCardDisconnect(static_cast<SCARDHANDLE>(card), SCARD_LEAVE_CARD);
    card = 0;
    reader[0] = 0;
    return rc;
}

uint8_t tokendevice::exchange(uint8_t ins, uint8_t *reply, uint16_t &replylen, const uint8_t *data,
                              uint16_t datalen)
{
    if (datalen > TOKEN_DATA_MAX || (datalen > 0 && data == nullptr) || (replylen > 0 && reply == nullptr))
        return TOKEN_TRANSPORT_FAILURE;

    uint8_t command[TOKEN_COMMAND_MAX];
    uint8_t receive[TOKEN_REPLY_MAX];
    tokencommandheader(command, ins, datalen, replylen);
    if (datalen > 0)
        std::memcpy(command + TOKEN_HEADER, data, datalen);
    const size_t length = TOKEN_HEADER + datalen;

    std::lock_guard<std::mutex> hold(lock);
    if (card == 0)
        return TOKEN_TRANSPORT_FAILURE;
    DWORD received = 0;
    LONG rc = transmit(static_cast<SCARDHANDLE>(card), command, length, receive, received);
    if (rc == SCARD_W_RESET_CARD) {
        // Another client reset the card: the old handle is dead. It is released before the
        // new connect, because pcscd grants a reader only so many handles and repeated
        // resets would otherwise use them up.
        SCardDisconnect(static_cast<SCARDHANDLE>(card), SCARD_LEAVE_CARD);
        card = static_cast<intptr_t>(connectreader(static_cast<SCARDCONTEXT>(context), reader));
        if (card == 0)
            return TOKEN_TRANSPORT_FAILURE;
        rc = transmit(static_cast<SCARDHANDLE>(card), command, length, receive, received);
    }
    // Fewer than two bytes carry no result code: the reply is as good as lost.
    if (rc != SCARD_S_SUCCESS || received < 2 || received > TOKEN_REPLY_MAX)
        return TOKEN_TRANSPORT_FAILURE;

    const size_t payload = received - 2;
    replylen = static_cast<uint16_t>(std::min<size_t>(replylen, payload));
    if (replylen > 0)
        std::memcpy(reply, receive, replylen);
    return receive[received - 1];
}
