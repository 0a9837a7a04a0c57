#include "common/win32ui/wintext.h"

namespace win32ui {

std::u16string windowtext(HWND window)
{
    int length = GetWindowTextLengthW(window);
    if (length <= 0)
        return {};
    // The length may be an overestimate (double-byte conversions): the copy says how much.
    std::wstring buffer(static_cast<std::size_t>(length) + 1, L'\0');
    int copied = GetWindowTextW(window, buffer.data(), length + 1);
    return fromwide(buffer.data(), copied > 0 ? static_cast<std::size_t>(copied) : 0);
}

void setwindowtext(HWND window, std::u16string_view text)
{
    std::u16string terminated(text);
    SetWindowTextW(window, wide(terminated));
}

} // namespace win32ui
