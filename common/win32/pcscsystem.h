// WinSCard's headers: what common/pcsc.h means by the system's PC/SC interface on Windows.
//
// Reader names stay the 8-bit strings the gateway handles everywhere, so the calls that
// take or give a name are WinSCard's A forms, whatever UNICODE says. pcsc-lite's LONG and
// DWORD are long and unsigned long of 64 bits, WinSCard's are 32 bits: the code says LONG
// and DWORD and never counts on their width.
#pragma once

// The cores see this header: no min and max macros of windows.h in their way.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <winscard.h>

#undef SCardListReaders
#define SCardListReaders SCardListReadersA
#undef SCardConnect
#define SCardConnect SCardConnectA
#undef SCardGetStatusChange
#define SCardGetStatusChange SCardGetStatusChangeA
#undef SCardStatus
#define SCardStatus SCardStatusA
#define SCARD_READERSTATE SCARD_READERSTATEA
