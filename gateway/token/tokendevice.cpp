#include "gateway/token/tokendevice.h"

#include "common/pcsc.h"
#include "common/tokenproto.h"
#include "gateway/token/readerlist.h"

#include <algorithm>
#include <cstring>

namespace {

// PC/SC handles are LONGs in pcsc-lite and ULONG_PTRs in WinSCard; the header keeps them as
// intptr_t so that it needs no PC/SC include. Both fit: they are never wider than a pointer.
static_assert(sizeof(SCARDHANDLE) <= sizeof(intptr_t) && sizeof(SCARDCONTEXT) <= sizeof(intptr_t));

// The token offers T=1; T=0 is offered too so that the connect itself never fails on a
// reader that negotiates first and asks later.
constexpr DWORD OFFERED_PROTOCOLS = SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1;

bool istokenreader(const char *name)
{
    return std::strncmp(name, TOKEN_READER_PREFIX, TOKEN_READER_PREFIX_LEN) == 0;
}

// Shared-mode connect to one reader. Returns the PC/SC result; handle is set on success.
LONG connectreader(SCARDCONTEXT context, const char *name, SCARDHANDLE &handle)
{
    handle = 0;
    DWORD protocol = 0;
    LONG rc = SCardConnect(context, name, SCARD_SHARE_SHARED, OFFERED_PROTOCOLS, &handle, &protocol);
    if (rc != SCARD_S_SUCCESS)
        handle = 0;
    return rc;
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
        contextready = true;
    }
}

tokendevice::~tokendevice()
{
    if (context != 0)
        SCardReleaseContext(static_cast<SCARDCONTEXT>(context));
}

bool tokendevice::connecttoken()
{
    std::lock_guard<std::mutex> hold(lock);
    if (!contextready)
        return false;
    readerlist names;
    if (names.fetch(context) != SCARD_S_SUCCESS)
        return false;
    std::size_t at = 0;
    while (const char *name = names.next(at)) {
        if (!istokenreader(name))
            continue;
        SCARDHANDLE handle = 0;
        if (connectreader(static_cast<SCARDCONTEXT>(context), name, handle) != SCARD_S_SUCCESS)
            continue;
        // A handle already held (a second connect) is released, not leaked.
        if (card != 0)
            SCardDisconnect(static_cast<SCARDHANDLE>(card), SCARD_LEAVE_CARD);
        card = static_cast<intptr_t>(handle);
        std::memset(reader, 0, sizeof reader);
        std::strncpy(reader, name, sizeof reader - 1);
        return true;
    }
    return false;
}

long tokendevice::disconnect()
{
    std::lock_guard<std::mutex> hold(lock);
    if (card == 0) {
        reader[0] = 0; // no repair is due any more
        return SCARD_E_INVALID_HANDLE;
    }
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
    // No reader: never connected, or disconnected on purpose. No handle with a reader: an
    // earlier repair failed and is tried again now.
    if (reader[0] == 0 || (card == 0 && !repair(pcscaction::RECONNECT)))
        return TOKEN_TRANSPORT_FAILURE;
    DWORD received = 0;
    LONG rc = transmit(static_cast<SCARDHANDLE>(card), command, length, receive, received);
    const pcscaction action = pcscactionfor(rc);
    if (action == pcscaction::RECONNECT || action == pcscaction::NEWCONTEXT) {
        // Sent once more only: a second failure is the caller's transport failure, and the
        // next exchange starts the repair again.
        if (!repair(action))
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

bool tokendevice::repair(pcscaction action)
{
    if (action == pcscaction::RECONNECT && contextready) {
        const pcscaction connected = newhandle();
        if (connected == pcscaction::DONE)
            return true;
        // A daemon restart may show first at the connect; a card that is simply not back
        // yet leaves the context alone.
        if (connected != pcscaction::NEWCONTEXT)
            return false;
    }
    return newcontext();
}

pcscaction tokendevice::newhandle()
{
    // The new handle comes first and the old one is released after: between the two no
    // other client can take the card, and the reader never drops to no handle at all,
    // which lets pcscd power the card down under the next connect.
    SCARDHANDLE handle = 0;
    const pcscaction connected = pcscactionfor(connectreader(static_cast<SCARDCONTEXT>(context), reader, handle));
    if (connected != pcscaction::DONE)
        return connected; // the old handle is kept; its next failure brings the next attempt
    if (card != 0)
        SCardDisconnect(static_cast<SCARDHANDLE>(card), SCARD_LEAVE_CARD);
    card = static_cast<intptr_t>(handle);
    return connected;
}

bool tokendevice::newcontext()
{
    SCARDCONTEXT established = 0;
    if (SCardEstablishContext(SCARD_SCOPE_USER, nullptr, nullptr, &established) != SCARD_S_SUCCESS)
        return false; // pcscd is still away; everything stays as it was for the next attempt
    // The old context and its handle died with the daemon that issued them; releasing them
    // only frees what the client library keeps for them.
    if (card != 0)
        SCardDisconnect(static_cast<SCARDHANDLE>(card), SCARD_LEAVE_CARD);
    card = 0;
    if (context != 0)
        SCardReleaseContext(static_cast<SCARDCONTEXT>(context));
    context = static_cast<intptr_t>(established);
    contextready = true;
    SCARDHANDLE handle = 0;
    connectreader(established, reader, handle);
    card = static_cast<intptr_t>(handle);
    return card != 0;
}
