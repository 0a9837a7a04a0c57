#include "common/win32/wintext.h"

#include "common/codepage.h"

namespace wintext {

// char16_t and wchar_t are the same 16-bit unit on Windows; the codepage table speaks the one,
// the system the other.
static_assert(sizeof(wchar_t) == sizeof(char16_t));

std::wstring wide(std::string_view ansi)
{
    std::u16string text = ansitou16(ansi);
    return std::wstring(text.begin(), text.end());
}

bool narrow(std::wstring_view text, std::string &ansi)
{
    std::u16string units(text.begin(), text.end());
    std::string out = u16toansi(units);
    if (ansitou16(out) != units)
        return false;
    ansi = std::move(out);
    return true;
}

std::string utf8(std::wstring_view text)
{
    if (text.empty())
        return {};
    const int length = static_cast<int>(text.size());
    int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
    if (size <= 0)
        return {};
    std::string out(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), length, out.data(), size, nullptr, nullptr);
    return out;
}

std::string systemmessage(DWORD code, HMODULE module)
{
    DWORD flags = FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
    if (module != nullptr)
        flags |= FORMAT_MESSAGE_FROM_HMODULE;
    wchar_t buffer[512];
    DWORD n = FormatMessageW(flags, module, code, 0, buffer, sizeof buffer / sizeof buffer[0], nullptr);
    while (n > 0 && (buffer[n - 1] == L'\n' || buffer[n - 1] == L'\r' || buffer[n - 1] == L' ' || buffer[n - 1] == L'.'))
        --n;
    return utf8(std::wstring_view(buffer, n));
}

} // namespace wintext
