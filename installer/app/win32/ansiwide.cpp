#include "installer/app/win32/ansiwide.h"

#include "common/codepage.h"

// wchar_t is UTF-16 on Windows, the same units as char16_t.
static_assert(sizeof(wchar_t) == sizeof(char16_t));

std::wstring widen(const std::string &ansi)
{
    std::u16string wide = ansitou16(ansi);
    return std::wstring(wide.begin(), wide.end());
}

std::string narrow(const std::wstring &wide)
{
    return u16toansi(std::u16string(wide.begin(), wide.end()));
}
