#include "common/files.h"

#include "common/codepage.h"
#include "common/textchars.h"

#include "common/win32/wintext.h"

#include <windows.h>

namespace files {

namespace {

// Anything but a file on a disk is refused on the opened handle: a console, a printer port
// or a named pipe from a command line would block the reader or talk to another program.
bool diskfile(HANDLE file)
{
    BY_HANDLE_FILE_INFORMATION info{};
    return GetFileType(file) == FILE_TYPE_DISK && GetFileInformationByHandle(file, &info) &&
           (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// Opens path (Windows-1251) for access, never as a client a named-pipe server could act as;
// a directory opens too, so that the check above can refuse it. INVALID_HANDLE_VALUE when
// it cannot be opened.
HANDLE openname(const char *path, DWORD access)
{
    if (path == nullptr || *path == 0)
        return INVALID_HANDLE_VALUE;
    quietdrives quiet;
    return CreateFileW(wintext::wide(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS | SECURITY_SQOS_PRESENT | SECURITY_ANONYMOUS,
                       nullptr);
}

bool endswithnocase(std::string_view text, std::string_view tail)
{
    return text.size() >= tail.size() && equalnocase(text.substr(text.size() - tail.size()), tail);
}

bool separator(char c)
{
    return c == '\\' || c == '/';
}

} // namespace

long readregular(const char *path, char *buffer, std::size_t cap)
{
    HANDLE file = openname(path, GENERIC_READ);
    if (file == INVALID_HANDLE_VALUE)
        return -1;
    if (!diskfile(file)) {
        CloseHandle(file);
        return -1;
    }
    // ReadFile hands over the bytes as they are: no CR LF folding, no end at 0x1A.
    std::size_t got = 0;
    bool ok = true;
    while (got < cap) {
        DWORD chunk = cap - got > 0x10000000 ? 0x10000000 : static_cast<DWORD>(cap - got);
        DWORD n = 0;
        if (!ReadFile(file, buffer + got, chunk, &n, nullptr)) {
            ok = false;
            break;
        }
        if (n == 0)
            break;
        got += n;
    }
    CloseHandle(file);
    return ok ? static_cast<long>(got) : -1;
}

bool isregularfile(const char *path)
{
    HANDLE file = openname(path, 0);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    bool regular = diskfile(file);
    CloseHandle(file);
    return regular;
}

bool isexecutable(const char *path)
{
    // What CreateProcessW starts by itself: a .exe file. A .bat or .cmd would need cmd.exe,
    // which the starts here never go through.
    return path != nullptr && endswithnocase(path, ".exe") && isregularfile(path);
}

bool exists(const char *path)
{
    if (path == nullptr || *path == 0)
        return false;
    quietdrives quiet;
    return GetFileAttributesW(wintext::wide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool currentdirectory(std::string &directory, std::string &why)
{
    wchar_t buffer[MAX_PATH * 4];
    DWORD n = GetCurrentDirectoryW(sizeof buffer / sizeof buffer[0], buffer);
    if (n == 0) {
        why = wintext::systemmessage(GetLastError());
        return false;
    }
    if (n >= sizeof buffer / sizeof buffer[0]) {
        why = wintext::systemmessage(ERROR_FILENAME_EXCED_RANGE);
        return false;
    }
    // The callers join file names of their 8-bit command line to it and open the result, so
    // it is Windows-1251 as well; a folder whose name has a letter outside that code page
    // would come back as another name, and is refused instead.
    if (!wintext::narrow(std::wstring_view(buffer, n), directory)) {
        why = "в имени папки есть буквы вне кодовой страницы Windows-1251";
        return false;
    }
    return true;
}

std::string selfdirectory()
{
    wchar_t buffer[MAX_PATH * 4];
    DWORD n = GetModuleFileNameW(nullptr, buffer, sizeof buffer / sizeof buffer[0]);
    if (n == 0 || n >= sizeof buffer / sizeof buffer[0])
        return {};
    std::wstring_view path(buffer, n);
    size_t cut = path.find_last_of(L"\\/");
    if (cut == std::wstring_view::npos)
        return {};
    // A program in a drive's root keeps its separator: "E:" alone is that drive's working
    // directory, not its root.
    std::wstring_view folder = path.substr(0, cut > 0 && path[cut - 1] == L':' ? cut + 1 : cut);
    std::string directory;
    return wintext::narrow(folder, directory) ? directory : std::string();
}

std::string joinpath(const std::string &directory, std::string_view name)
{
    std::string path = directory;
    if (path.empty() || !separator(path.back()))
        path += '\\';
    return path += name;
}

bool isabsolute(const std::string &path)
{
    // "X:\" and "X:/", and a share "\\server\..." (also "\\?\" and "\\.\"). "X:name" counts
    // from that drive's working directory and "\name" from the working drive: neither is
    // absolute.
    const bool letter = path.size() >= 3 && ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) &&
                        path[1] == ':' && separator(path[2]);
    return letter || (path.size() >= 2 && separator(path[0]) && separator(path[1]));
}

std::string shownname(std::string_view name)
{
    return std::string(name);
}

std::string nameofutf8(std::string_view utf8)
{
    return utf8toansi(utf8);
}

std::string programfile(std::string_view base)
{
    return std::string(base) + ".exe";
}

} // namespace files
