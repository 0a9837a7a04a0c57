#include "installer/app/win32/clipboard.h"

#include "installer/app/win32/ansiwide.h"

#include <cstring>

bool copytoclipboard(HWND owner, const std::string &text)
{
    // Cut at the first zero byte, as the text would be read as a C string anywhere else.
    std::wstring wide = widen(std::string(text.c_str()));
    size_t bytes = (wide.size() + 1) * sizeof(wchar_t);
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes);
    if (memory == nullptr)
        return false;
    void *target = GlobalLock(memory);
    if (target == nullptr) {
        GlobalFree(memory);
        return false;
    }
    std::memcpy(target, wide.c_str(), bytes);
    GlobalUnlock(memory);
    if (!OpenClipboard(owner)) {
        GlobalFree(memory);
        return false;
    }
    EmptyClipboard();
    // On success the clipboard owns the memory; on failure it is still ours.
    bool placed = SetClipboardData(CF_UNICODETEXT, memory) != nullptr;
    CloseClipboard();
    if (!placed)
        GlobalFree(memory);
    return placed;
}
