// The gateway's only way to the token: one PC/SC context, the token's reader found by its
// name prefix, one command and its reply at a time. One mutex serialises every exchange
// and the reconnection after a card reset, whichever thread calls.
#pragma once

#include "gateway/token/tokenlink.h"

#include <cstdint>
#include <mutex>

class tokendevice final : public tokenlink {
public:
    tokendevice();  // establishes the PC/SC context; a failure shows up in connecttoken
    ~tokendevice() override;
    tokendevice(const tokendevice &) = delete;
    tokendevice &operator=(const tokendevice &) = delete;

    // Connects to the first reader whose name begins with "Corvalent KARVEX" (exact case)
    // that accepts the connection and keeps the handle. Returns 1 on success, 0 when none.
    int connecttoken();

    // SCardDisconnect with SCARD_LEAVE_CARD; the handle is forgotten. Returns the PC/SC result.
    long disconnect();

    uint8_t exchange(uint8_t ins, uint8_t *reply, uint16_t &replylen, const uint8_t *data,
                     uint16_t datalen) override;

    // The connected reader's name (UTF-8), empty while none.
    const char *readername() const { return reader; }

private:
    std::mutex lock;
    intptr_t card = 0;    // SCARDHANDLE, 0 while none
    char reader[256 * 4] = {};
    int contextready = 0;
    intptr_t context = 0; // SCARDCONTEXT
};
