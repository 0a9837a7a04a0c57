#include "common/win32ui/messagebox.h"

#include "common/win32ui/wintext.h"

namespace win32ui {

std::u16string programname()
{
    wchar_t path[MAX_PATH + 1] = {};
    DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::u16string name = fromwide(path, length < MAX_PATH ? length : MAX_PATH);
    std::size_t slash = name.find_last_of(u"\\/");
    if (slash != std::u16string::npos)
        name.erase(0, slash + 1);
    std::size_t dot = name.rfind(u'.');
    if (dot != std::u16string::npos && dot > 0)
        name.erase(dot);
    return name;
}

int messagebox(HWND owner, std::u16string_view text, UINT style)
{
    std::u16string body(text);
    std::u16string caption = programname();
    return MessageBoxW(owner, wide(body), wide(caption), style);
}

} // namespace win32ui
