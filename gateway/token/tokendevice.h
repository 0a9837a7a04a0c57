// The gateway's only way to the token: one PC/SC context, the token's reader found by its
// name prefix, one command and its reply at a time. One mutex serialises every exchange
// and every repair of the link, whichever thread calls.
//
// The link heals itself: a handle that no longer reaches a powered card (a reset by another
// client, a card that left and came back) is replaced by a new one on the same reader, and
// a context the daemon forgot (pcscd stopped or restarted) by a new context; the command is
// then sent once more. A repair that fails is tried again by the next exchange, so the
// gateway works again as soon as the token and pcscd do.
#pragma once

#include "gateway/token/pcscanswers.h"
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
    // that accepts the connection and keeps the handle. false when none does.
    bool connecttoken();

    // SCardDisconnect with SCARD_LEAVE_CARD; the handle and the reader are forgotten, so later
    // exchanges fail without reaching PC/SC. Returns the PC/SC result.
    long disconnect();

    uint8_t exchange(uint8_t ins, uint8_t *reply, uint16_t &replylen, const uint8_t *data,
                     uint16_t datalen) override;

    // The connected reader's name (UTF-8), empty while none.
    const char *readername() const { return reader; }

private:
    // Replaces the card handle, or the context and the handle, as action asks. true when a
    // handle to the card is held afterwards. Called with lock held.
    bool repair(pcscaction action);
    // A new handle on the current context, the old one released after it; the connect's
    // meaning. The old handle stays when the connect fails.
    pcscaction newhandle();
    // A new context and a handle on it; false when either is not to be had yet.
    bool newcontext();

    std::mutex lock;
    // SCARDHANDLE, 0 while none. With a reader name remembered, 0 means a repair is due.
    intptr_t card = 0;
    char reader[256 * 4] = {};
    bool contextready = false;
    intptr_t context = 0; // SCARDCONTEXT
};
