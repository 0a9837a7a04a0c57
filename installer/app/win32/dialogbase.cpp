#include "installer/app/win32/dialogbase.h"

#include <vector>

INT_PTR dialogbase::domodal(HWND parent)
{
    return DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(templateid_), parent, procedure,
                           reinterpret_cast<LPARAM>(this));
}

bool dialogbase::oncommand(int id, int, HWND)
{
    if (id == IDCANCEL) {
        enddialog(IDCANCEL);
        return true;
    }
    return false;
}

bool dialogbase::onmessage(UINT, WPARAM, LPARAM, INT_PTR &)
{
    return false;
}

void dialogbase::enddialog(INT_PTR result)
{
    EndDialog(hwnd_, result);
}

std::wstring dialogbase::itemtext(int id) const
{
    HWND item = GetDlgItem(hwnd_, id);
    int length = item ? GetWindowTextLengthW(item) : 0;
    std::vector<wchar_t> buffer(static_cast<size_t>(length) + 1);
    int got = GetDlgItemTextW(hwnd_, id, buffer.data(), static_cast<int>(buffer.size()));
    std::wstring text(buffer.data(), static_cast<size_t>(got));
    SecureZeroMemory(buffer.data(), buffer.size() * sizeof(wchar_t));
    return text;
}

void dialogbase::setitemtext(int id, const std::wstring &text)
{
    SetDlgItemTextW(hwnd_, id, text.c_str());
}

RECT dialogbase::dialogarea(int left, int top, int right, int bottom) const
{
    RECT area{left, top, right, bottom};
    MapDialogRect(hwnd_, &area);
    return area;
}

INT_PTR CALLBACK dialogbase::procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    dialogbase *self;
    if (message == WM_INITDIALOG) {
        self = reinterpret_cast<dialogbase *>(lparam);
        SetWindowLongPtrW(window, DWLP_USER, lparam);
        self->hwnd_ = window;
        return self->oninitdialog() ? TRUE : FALSE;
    }
    self = reinterpret_cast<dialogbase *>(GetWindowLongPtrW(window, DWLP_USER));
    if (self == nullptr)
        return FALSE;
    if (message == WM_COMMAND)
        return self->oncommand(LOWORD(wparam), HIWORD(wparam), reinterpret_cast<HWND>(lparam)) ? TRUE : FALSE;
    INT_PTR result = FALSE;
    if (!self->onmessage(message, wparam, lparam, result))
        return FALSE;
    return result;
}
