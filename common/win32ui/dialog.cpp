#include "common/win32ui/dialog.h"

#include "common/win32ui/messagebox.h"
#include "common/win32ui/wintext.h"

namespace win32ui {

namespace {

bool isblank16(char16_t c)
{
    return c == u' ' || c == u'\t' || c == 0xA0;
}

} // namespace

numbercheck parseunsigned(std::u16string_view text, unsigned low, unsigned high, unsigned &value)
{
    while (!text.empty() && isblank16(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isblank16(text.back()))
        text.remove_suffix(1);
    if (text.empty())
        return numbercheck::NOTNUMBER;
    unsigned long long number = 0;
    for (char16_t c : text) {
        if (c < u'0' || c > u'9')
            return numbercheck::NOTNUMBER;
        number = number * 10 + static_cast<unsigned>(c - u'0');
        if (number > 0xFFFFFFFFull)
            return numbercheck::NOTNUMBER;
    }
    if (number < low || number > high)
        return numbercheck::OUTOFRANGE;
    value = static_cast<unsigned>(number);
    return numbercheck::OK;
}

dialog::dialog(int templateid) : templ(templateid) {}

dialog::~dialog()
{
    // A modeless window that outlives its object would call into freed memory.
    if (window != nullptr && !modal) {
        SetWindowLongPtrW(window, DWLP_USER, 0);
        DestroyWindow(window);
    }
}

INT_PTR dialog::runmodal(HWND parent)
{
    if (window != nullptr)
        return -1;
    modal = true;
    INT_PTR result = DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(templ), parent,
                                     procedure, reinterpret_cast<LPARAM>(this));
    modal = false;
    return result;
}

HWND dialog::create(HWND parent)
{
    if (window != nullptr)
        return nullptr;
    modal = false;
    return CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(templ), parent, procedure,
                              reinterpret_cast<LPARAM>(this));
}

void dialog::end(INT_PTR result)
{
    if (window == nullptr)
        return;
    if (modal)
        EndDialog(window, result);
    else
        DestroyWindow(window);
}

bool dialog::ismessage(MSG &msg)
{
    return window != nullptr && IsDialogMessageW(window, &msg);
}

HWND dialog::item(int id) const
{
    return window == nullptr ? nullptr : GetDlgItem(window, id);
}

std::u16string dialog::text(int id) const
{
    HWND control = item(id);
    return control == nullptr ? std::u16string() : windowtext(control);
}

void dialog::settext(int id, std::u16string_view text)
{
    if (HWND control = item(id))
        setwindowtext(control, text);
}

bool dialog::checked(int id) const
{
    return window != nullptr && IsDlgButtonChecked(window, id) == BST_CHECKED;
}

void dialog::setchecked(int id, bool on)
{
    if (window != nullptr)
        CheckDlgButton(window, id, on ? BST_CHECKED : BST_UNCHECKED);
}

void dialog::enable(int id, bool on)
{
    if (HWND control = item(id))
        EnableWindow(control, on ? TRUE : FALSE);
}

void dialog::focus(int id)
{
    // WM_NEXTDLGCTL moves the default button along as well, unlike SetFocus.
    if (HWND control = item(id))
        SendMessageW(window, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(control), TRUE);
}

bool dialog::readunsigned(int id, unsigned low, unsigned high, unsigned &value, std::u16string_view message)
{
    unsigned read = 0;
    if (parseunsigned(text(id), low, high, read) == numbercheck::OK) {
        value = read;
        return true;
    }
    warn(message);
    focus(id);
    SendMessageW(item(id), EM_SETSEL, 0, -1);
    return false;
}

void dialog::setunsigned(int id, unsigned value)
{
    std::string digits = std::to_string(value);
    settext(id, std::u16string(digits.begin(), digits.end()));
}

bool dialog::oncommand(int id, int)
{
    if (id == IDOK) {
        onok();
        return true;
    }
    if (id == IDCANCEL) {
        oncancel();
        return true;
    }
    return false;
}

bool dialog::onmessage(UINT, WPARAM, LPARAM, LRESULT &)
{
    return false;
}

void dialog::warn(std::u16string_view text)
{
    messagebox(window, text, MB_OK | MB_ICONEXCLAMATION);
}

INT_PTR CALLBACK dialog::procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message == WM_INITDIALOG) {
        SetWindowLongPtrW(hwnd, DWLP_USER, lparam);
        reinterpret_cast<dialog *>(lparam)->window = hwnd;
    }
    // Messages before WM_INITDIALOG (WM_SETFONT and the like) have no object yet.
    auto *self = reinterpret_cast<dialog *>(GetWindowLongPtrW(hwnd, DWLP_USER));
    if (self == nullptr)
        return FALSE;
    INT_PTR answer = self->dispatch(message, wparam, lparam);
    if (message == WM_NCDESTROY) {
        SetWindowLongPtrW(hwnd, DWLP_USER, 0);
        self->window = nullptr;
    }
    return answer;
}

INT_PTR dialog::dispatch(UINT message, WPARAM wparam, LPARAM lparam)
{
    switch (message) {
    case WM_INITDIALOG:
        return oninit() ? TRUE : FALSE;
    case WM_COMMAND:
        if (oncommand(LOWORD(wparam), HIWORD(wparam)))
            return TRUE;
        break;
    case WM_DESTROY:
        ondestroy();
        return FALSE;
    default:
        break;
    }
    LRESULT result = 0;
    if (!onmessage(message, wparam, lparam, result))
        return FALSE;
    // A dialog procedure answers through DWLP_MSGRESULT; the few messages whose answer is
    // the procedure's return value itself (WM_CTLCOLOR*, WM_QUERYDRAGICON...) get it there.
    switch (message) {
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC:
    case WM_COMPAREITEM:
    case WM_VKEYTOITEM:
    case WM_CHARTOITEM:
    case WM_QUERYDRAGICON:
        return static_cast<INT_PTR>(result);
    default:
        SetWindowLongPtrW(window, DWLP_MSGRESULT, result);
        return TRUE;
    }
}

} // namespace win32ui
