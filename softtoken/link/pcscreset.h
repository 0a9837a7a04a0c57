// Resets the card the way another PC/SC client of the same reader would: connect shared,
// reconnect with SCARD_RESET_CARD. pcscd then powers the card through the driver and every
// other handle on the card gets SCARD_W_RESET_CARD on its next call.
#pragma once

#include <string>

// Blocking; run it off the card's own loop, which must keep answering the driver meanwhile.
// Returns 0 on success or the PC/SC error code.
long pcscresetcard(const std::string &reader);

// Waits until pcscd reports a card present (present = true) or no card (false) in reader,
// at most timeoutms. Returns true when it does.
bool pcscwaitcard(const std::string &reader, bool present, long timeoutms);
