#include "installer/app/win32/resulttext.h"

#include "installer/app/win32/ansiwide.h"
#include "certinstallerids.h"

RECT dialogarea(HWND dialog, int left, int top, int right, int bottom)
{
    RECT area{left, top, right, bottom};
    MapDialogRect(dialog, &area);
    return area;
}

HWND createresulttext(HWND dialog, const RECT &area, DWORD align, const std::string &text)
{
    // SS_NOPREFIX: an "&" in a file name is shown, not taken for a mnemonic.
    HWND control = CreateWindowExW(0, L"STATIC", widen(text).c_str(), WS_CHILD | WS_VISIBLE | SS_NOPREFIX | align,
                                   area.left, area.top, area.right - area.left, area.bottom - area.top, dialog,
                                   reinterpret_cast<HMENU>(static_cast<INT_PTR>(IDC_RESULTTEXT)),
                                   GetModuleHandleW(nullptr), nullptr);
    if (control != nullptr)
        SendMessageW(control, WM_SETFONT, SendMessageW(dialog, WM_GETFONT, 0, 0), FALSE);
    return control;
}
