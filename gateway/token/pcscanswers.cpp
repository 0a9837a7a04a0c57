#include "gateway/token/pcscanswers.h"

#include "common/pcsc.h"

namespace {

struct answer {
    LONG rc;
    pcscaction action;
};

// A reset by another client, a card powered down under our handle (pcscd does that when a
// connect interleaves with another client's disconnect, and then answers a protocol
// mismatch) and a card that left and came back all leave the handle dead but the card
// reachable. A daemon that stopped or was restarted forgets every context and handle; the
// client library then reports the service or the communication as gone.
constexpr answer ANSWERS[] = {
    {SCARD_S_SUCCESS, pcscaction::DONE},
    {SCARD_W_RESET_CARD, pcscaction::RECONNECT},
    {SCARD_W_UNPOWERED_CARD, pcscaction::RECONNECT},
    {SCARD_W_REMOVED_CARD, pcscaction::RECONNECT},
    {SCARD_E_PROTO_MISMATCH, pcscaction::RECONNECT},
    {SCARD_E_NO_SERVICE, pcscaction::NEWCONTEXT},
    {SCARD_E_SERVICE_STOPPED, pcscaction::NEWCONTEXT},
    {SCARD_E_INVALID_HANDLE, pcscaction::NEWCONTEXT},
    {SCARD_E_READER_UNAVAILABLE, pcscaction::NEWCONTEXT},
    {SCARD_F_COMM_ERROR, pcscaction::NEWCONTEXT},
};

} // namespace

pcscaction pcscactionfor(long rc)
{
    for (const answer &a : ANSWERS)
        if (a.rc == static_cast<LONG>(rc))
            return a.action;
    return pcscaction::FAIL;
}
