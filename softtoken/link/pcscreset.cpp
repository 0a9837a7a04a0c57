/*
 * Acts as a PC/SC client: one function resets the card in a reader, the other polls until a card
 * appears or goes. Each opens its own context and releases it before returning.
 */
#include "softtoken/link/pcscreset.h"

#include <PCSC/winscard.h>
#include <PCSC/wintypes.h>

long pcscresetcard(const std::string &reader)
{
    SCARDCONTEXT context = 0;
    LONG rv = SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &context);
    if (rv != SCARD_S_SUCCESS)
        return rv;
    SCARDHANDLE handle = 0;
    DWORD protocol = 0;
    rv = SCardConnect(context, reader.c_str(), SCARD_SHARE_SHARED, SCARD_PROTOCOL_T1, &handle,
                      &protocol);
    if (rv == SCARD_S_SUCCESS) {
        rv = SCardReconnect(handle, SCARD_SHARE_SHARED, SCARD_PROTOCOL_T1, SCARD_RESET_CARD,
                            &protocol);
        // rv keeps the result of the reconnect; SCARD_LEAVE_CARD avoids disturbing the card again.
        SCardDisconnect(handle, SCARD_LEAVE_CARD);
    }
    SCardReleaseContext(context);
    return rv;
}

bool pcscwaitcard(const std::string &reader, bool want, long timeoutms)
{
    SCARDCONTEXT context = 0;
    if (SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &context) != SCARD_S_SUCCESS)
        return false;
    SCARD_READERSTATE state;
    state.szReader = reader.c_str();
    // UNAWARE makes the first call report the current state at once instead of waiting for a
    // change.
    state.dwCurrentState = SCARD_STATE_UNAWARE;
    state.pvUserData = nullptr;
    bool reached = false;
    // Each wait returns on a change; the loop ends when the state is reached or time is up.
    for (long waited = 0; waited <= timeoutms && !reached; waited += 100) {
        state.dwEventState = 0;
        LONG rv = SCardGetStatusChange(context, 100, &state, 1);
        if (rv != SCARD_S_SUCCESS && rv != SCARD_E_TIMEOUT)
            break;
        // A card that is present but mute counts as absent.
        bool present = (state.dwEventState & SCARD_STATE_PRESENT) != 0 && (state.dwEventState & SCARD_STATE_MUTE) == 0;
        reached = present == want;
        // The state just seen becomes the one to compare with, so the next call waits for a new
        // change.
        if (rv == SCARD_S_SUCCESS)
            state.dwCurrentState = state.dwEventState & ~SCARD_STATE_CHANGED;
    }
    SCardReleaseContext(context);
    return reached;
}
