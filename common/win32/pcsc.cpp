#include "common/pcsc.h"

#include "common/win32/wintext.h"

#include <cstdio>

std::string pcscerrortext(long code)
{
    // The code as the documentation lists it, and the system's words for it when it has
    // any (Windows words every SCARD_ code; Wine only some).
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08lX", static_cast<unsigned long>(code) & 0xFFFFFFFFUL);
    std::string words = wintext::systemmessage(static_cast<DWORD>(code));
    return words.empty() ? std::string(hex) : std::string(hex) + " (" + words + ")";
}

const char *pcsclibraryname()
{
    return "WinSCard";
}

const char *pcsclibraryversion()
{
    // WinSCard comes with the system and its headers carry no version of their own: the
    // headers' version is MinGW-w64's.
    return "MinGW-w64 " __MINGW64_VERSION_STR;
}
