// UTF-16 in the project (std::u16string) and in the W functions (wchar_t, 16 bits on
// Windows) are the same units; these only change the pointer's type.
#pragma once

#include <windows.h>

#include <cwchar>
#include <string>
#include <string_view>

namespace win32ui {

inline const wchar_t *wide(const std::u16string &text)
{
    return reinterpret_cast<const wchar_t *>(text.c_str());
}

inline std::u16string fromwide(const wchar_t *text, std::size_t length)
{
    return std::u16string(reinterpret_cast<const char16_t *>(text), length);
}

inline std::u16string fromwide(const wchar_t *text)
{
    return text == nullptr ? std::u16string() : fromwide(text, std::wcslen(text));
}

// The text of any window (a control, a caption), whatever its length.
std::u16string windowtext(HWND window);
void setwindowtext(HWND window, std::u16string_view text);

} // namespace win32ui
