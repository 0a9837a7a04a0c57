// The one include of the system's PC/SC interface, and the few things in which the systems'
// PC/SC differ. The smart-card API itself (SCardConnect, SCardTransmit, SCARD_READERSTATE
// ...) is the same on both; its header is the back end's pcscsystem.h, which the build finds
// in the platform folder (common/posix/ or common/win32/).
#pragma once

#include "pcscsystem.h"

#include <string>

// A PC/SC return code as the system's library words it, for the diagnosis.
std::string pcscerrortext(long code);

// The PC/SC library this build was made against, for the version text and the diagnosis:
// its name ("pcsc-lite", "WinSCard") and the version of the headers used.
const char *pcsclibraryname();
const char *pcsclibraryversion();
