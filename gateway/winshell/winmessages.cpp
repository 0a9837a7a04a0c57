#include "gateway/winshell/winmessages.h"

#include "common/win32ui/messagebox.h"
#include "gateway/shellcore/shelltext.h"

#include <memory>
#include <string>

namespace {

constexpr UINT WM_QUEUEDMESSAGE = WM_APP + 452;
constexpr wchar_t CLASS_NAME[] = L"tokengate.messages";

void showbox(const std::string &utf8)
{
    win32ui::messagebox(nullptr, utf8tou16(utf8), MB_OK | MB_ICONEXCLAMATION);
}

} // namespace

winmessages::winmessages() : uithread(GetCurrentThreadId())
{
    WNDCLASSW type{};
    type.lpfnWndProc = procedure;
    type.hInstance = GetModuleHandleW(nullptr);
    type.lpszClassName = CLASS_NAME;
    RegisterClassW(&type); // a second sink finds the class there already
    window = CreateWindowExW(0, CLASS_NAME, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                             GetModuleHandleW(nullptr), nullptr);
    if (window != nullptr)
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

winmessages::~winmessages()
{
    if (window == nullptr)
        return;
    // Texts still on their way are freed, not shown.
    MSG left;
    while (PeekMessageW(&left, window, WM_QUEUEDMESSAGE, WM_QUEUEDMESSAGE, PM_REMOVE))
        delete reinterpret_cast<std::string *>(left.lParam);
    SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    DestroyWindow(window);
}

void winmessages::show(const char *text)
{
    if (gate.isquiet())
        return;
    if (GetCurrentThreadId() == uithread) {
        showbox(text);
        return;
    }
    std::string message(text);
    if (window == nullptr || !gate.queue(message))
        return;
    auto posted = std::make_unique<std::string>(message);
    if (PostMessageW(window, WM_QUEUEDMESSAGE, 0, reinterpret_cast<LPARAM>(posted.get())))
        posted.release();
    else
        gate.take(message);
}

LRESULT CALLBACK winmessages::procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message != WM_QUEUEDMESSAGE)
        return DefWindowProcW(hwnd, message, wparam, lparam);
    std::unique_ptr<std::string> text(reinterpret_cast<std::string *>(lparam));
    auto *self = reinterpret_cast<winmessages *>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (self != nullptr && self->gate.take(*text))
        showbox(*text);
    return 0;
}
