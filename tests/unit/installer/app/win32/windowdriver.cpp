#include "tests/unit/installer/app/win32/windowdriver.h"

#include <set>
#include <vector>

namespace windowdriver {

namespace {

struct search {
    const std::wstring *caption;
    HWND found;
};

std::set<HWND> &handedout()
{
    static std::set<HWND> windows;
    return windows;
}

BOOL CALLBACK matchdialog(HWND window, LPARAM context)
{
    auto *s = reinterpret_cast<search *>(context);
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    wchar_t classname[16] = {};
    GetClassNameW(window, classname, 16);
    if (pid != GetCurrentProcessId() || !IsWindowVisible(window) || std::wstring(classname) != L"#32770")
        return TRUE;
    if (text(window) != *s->caption || handedout().count(window) != 0)
        return TRUE;
    s->found = window;
    return FALSE;
}

BOOL CALLBACK collect(HWND window, LPARAM context)
{
    reinterpret_cast<std::vector<HWND> *>(context)->push_back(window);
    return TRUE;
}

} // namespace

HWND waitdialog(const std::wstring &caption, int timeoutms)
{
    for (int waited = 0; waited <= timeoutms; waited += 20) {
        search s{&caption, nullptr};
        EnumWindows(matchdialog, reinterpret_cast<LPARAM>(&s));
        if (s.found != nullptr) {
            handedout().insert(s.found);
            // Let the dialog finish its initialisation before it is read.
            Sleep(100);
            return s.found;
        }
        Sleep(20);
    }
    return nullptr;
}

bool waitgone(HWND window, int timeoutms)
{
    for (int waited = 0; waited <= timeoutms; waited += 20) {
        if (!IsWindow(window) || !IsWindowVisible(window))
            return true;
        Sleep(20);
    }
    return false;
}

std::wstring text(HWND window)
{
    int length = GetWindowTextLengthW(window);
    std::vector<wchar_t> buffer(static_cast<size_t>(length) + 1);
    int got = GetWindowTextW(window, buffer.data(), static_cast<int>(buffer.size()));
    return std::wstring(buffer.data(), static_cast<size_t>(got > 0 ? got : 0));
}

std::wstring itemtext(HWND dialog, int id)
{
    HWND item = GetDlgItem(dialog, id);
    return item ? text(item) : std::wstring(L"<no control>");
}

std::vector<std::wstring> childtexts(HWND dialog)
{
    std::vector<HWND> children;
    EnumChildWindows(dialog, collect, reinterpret_cast<LPARAM>(&children));
    std::vector<std::wstring> texts;
    for (HWND child : children)
        texts.push_back(text(child));
    return texts;
}

HWND childwithtext(HWND dialog, const std::wstring &wanted)
{
    std::vector<HWND> children;
    EnumChildWindows(dialog, collect, reinterpret_cast<LPARAM>(&children));
    for (HWND child : children)
        if (text(child) == wanted)
            return child;
    return nullptr;
}

void click(HWND dialog, int id)
{
    PostMessageW(GetDlgItem(dialog, id), BM_CLICK, 0, 0);
}

void key(HWND dialog, WORD virtualkey)
{
    HWND target = nullptr;
    GUITHREADINFO info{sizeof info};
    if (GetGUIThreadInfo(GetWindowThreadProcessId(dialog, nullptr), &info) && info.hwndFocus != nullptr)
        target = info.hwndFocus;
    if (target == nullptr)
        target = dialog;
    PostMessageW(target, WM_KEYDOWN, virtualkey, 1);
    PostMessageW(target, WM_KEYUP, virtualkey, 1 | (1u << 30) | (1u << 31));
}

void syscommand(HWND dialog, WPARAM command)
{
    PostMessageW(dialog, WM_SYSCOMMAND, command, 0);
}

std::wstring clipboardtext()
{
    std::wstring result;
    for (int attempt = 0; attempt < 50 && !OpenClipboard(nullptr); ++attempt)
        Sleep(20);
    if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
        if (auto *chars = static_cast<const wchar_t *>(GlobalLock(data))) {
            result = chars;
            GlobalUnlock(data);
        }
    }
    CloseClipboard();
    return result;
}

void emptyclipboard()
{
    if (OpenClipboard(nullptr)) {
        EmptyClipboard();
        CloseClipboard();
    }
}

void screenshot(HWND window, const wchar_t *name)
{
    wchar_t folder[MAX_PATH] = {};
    if (GetEnvironmentVariableW(L"CERTINSTALLER_SCREENSHOTS", folder, MAX_PATH) == 0)
        return;
    // Let the window paint before it is copied from the screen.
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN | RDW_FRAME);
    Sleep(300);
    RECT r;
    GetWindowRect(window, &r);
    int width = r.right - r.left, height = r.bottom - r.top;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, width, height, screen, r.left, r.top, SRCCOPY);
    SelectObject(memory, old);

    BITMAPINFOHEADER header{};
    header.biSize = sizeof header;
    header.biWidth = width;
    header.biHeight = height;
    header.biPlanes = 1;
    header.biBitCount = 24;
    header.biCompression = BI_RGB;
    DWORD stride = ((static_cast<DWORD>(width) * 3 + 3) / 4) * 4;
    std::vector<BYTE> pixels(stride * static_cast<DWORD>(height));
    GetDIBits(memory, bitmap, 0, static_cast<UINT>(height), pixels.data(), reinterpret_cast<BITMAPINFO *>(&header),
              DIB_RGB_COLORS);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);

    BITMAPFILEHEADER file{};
    file.bfType = 0x4D42;
    file.bfOffBits = sizeof file + sizeof header;
    file.bfSize = file.bfOffBits + static_cast<DWORD>(pixels.size());
    std::wstring path = std::wstring(folder) + L"\\" + name + L".bmp";
    HANDLE out = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (out == INVALID_HANDLE_VALUE)
        return;
    DWORD done;
    WriteFile(out, &file, sizeof file, &done, nullptr);
    WriteFile(out, &header, sizeof header, &done, nullptr);
    WriteFile(out, pixels.data(), static_cast<DWORD>(pixels.size()), &done, nullptr);
    CloseHandle(out);
}

std::wstring W(const char *utf8text)
{
    int n = MultiByteToWideChar(CP_UTF8, 0, utf8text, -1, nullptr, 0);
    std::wstring out(static_cast<size_t>(n > 0 ? n : 1), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8text, -1, out.data(), n);
    out.resize(out.size() - 1);
    return out;
}

std::string utf8(const std::wstring &textw)
{
    int n = WideCharToMultiByte(CP_UTF8, 0, textw.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n > 0 ? n : 1), '\0');
    WideCharToMultiByte(CP_UTF8, 0, textw.c_str(), -1, out.data(), n, nullptr, nullptr);
    out.resize(out.size() - 1);
    return out;
}

} // namespace windowdriver
