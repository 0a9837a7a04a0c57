#include "gateway/winshell/trayicon.h"

#include <shellapi.h>

#include <algorithm>
#include <cwchar>

namespace {

template <std::size_t N>
void copytext(wchar_t (&to)[N], const std::u16string &from)
{
    std::size_t n = std::min(from.size(), N - 1);
    std::copy_n(reinterpret_cast<const wchar_t *>(from.data()), n, to);
    to[n] = 0;
}

} // namespace

NOTIFYICONDATAW trayicon::record(UINT flags) const
{
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = window;
    data.uID = TRAY_ICON_ID;
    data.uFlags = flags;
    data.uCallbackMessage = TRAY_CALLBACK;
    data.hIcon = image;
    copytext(data.szTip, tiptext);
    return data;
}

bool trayicon::add(HWND owner, HICON icon, const std::u16string &tip)
{
    window = owner;
    image = icon;
    tiptext = tip.substr(0, TRAY_TIP_MAX);
    NOTIFYICONDATAW data = record(NIF_MESSAGE | NIF_ICON | NIF_TIP);
    added = Shell_NotifyIconW(NIM_ADD, &data) != FALSE;
    taken = taken || added;
    return added;
}

bool trayicon::settip(const std::u16string &tip)
{
    tiptext = tip.substr(0, TRAY_TIP_MAX);
    if (!added)
        return false;
    NOTIFYICONDATAW data = record(NIF_TIP);
    return Shell_NotifyIconW(NIM_MODIFY, &data) != FALSE;
}

bool trayicon::balloon(const std::u16string &title, const std::u16string &text)
{
    if (!added)
        return false;
    NOTIFYICONDATAW data = record(NIF_INFO);
    copytext(data.szInfoTitle, title);
    copytext(data.szInfo, text);
    data.dwInfoFlags = NIIF_WARNING;
    return Shell_NotifyIconW(NIM_MODIFY, &data) != FALSE;
}

bool trayicon::readd()
{
    if (window == nullptr)
        return false;
    // The old shell's icon went with it: this is an add, whatever it was before.
    NOTIFYICONDATAW data = record(NIF_MESSAGE | NIF_ICON | NIF_TIP);
    added = Shell_NotifyIconW(NIM_ADD, &data) != FALSE;
    taken = taken || added;
    return added;
}

void trayicon::remove()
{
    if (window != nullptr && added) {
        NOTIFYICONDATAW data = record(0);
        Shell_NotifyIconW(NIM_DELETE, &data);
    }
    added = false;
}

UINT trayicon::taskbarcreated()
{
    static const UINT message = RegisterWindowMessageW(L"TaskbarCreated");
    return message;
}
