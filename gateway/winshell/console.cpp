#include "gateway/winshell/console.h"

#include "gateway/shellcore/shelltext.h"

#include <windows.h>

namespace {

bool attachedconsole()
{
    static const bool attached = AttachConsole(ATTACH_PARENT_PROCESS) != FALSE ||
                                 GetLastError() == ERROR_ACCESS_DENIED; // one already
    return attached;
}

bool writeto(HANDLE handle, const std::string &text)
{
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE)
        return false;
    DWORD kind = GetFileType(handle);
    if (kind == FILE_TYPE_CHAR) {
        // A console: its code page is not UTF-8, so the text goes as UTF-16.
        std::u16string wide = utf8tou16(text);
        DWORD written = 0;
        if (WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr))
            return true;
    }
    if (kind != FILE_TYPE_DISK && kind != FILE_TYPE_PIPE && kind != FILE_TYPE_CHAR)
        return false;
    DWORD written = 0;
    return WriteFile(handle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) != FALSE;
}

bool write(DWORD which, const std::string &text)
{
    if (writeto(GetStdHandle(which), text))
        return true;
    if (!attachedconsole())
        return false;
    HANDLE console = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 nullptr, OPEN_EXISTING, 0, nullptr);
    bool done = writeto(console, text);
    if (console != INVALID_HANDLE_VALUE)
        CloseHandle(console);
    return done;
}

} // namespace

bool writeoutput(const std::string &text)
{
    return write(STD_OUTPUT_HANDLE, text);
}

bool writeerror(const std::string &text)
{
    return write(STD_ERROR_HANDLE, text);
}
