#include "common/process.h"

#include "common/files.h"
#include "common/textchars.h"
#include "common/win32/commandline.h"
#include "common/win32/wintext.h"

#include <windows.h>

#include <shellapi.h>

#include <atomic>
#include <string_view>
#include <vector>

namespace process {

namespace {

std::atomic<void (*)()> quitnotify{nullptr};
HANDLE quitevent = nullptr;

// The console's requests to end: Ctrl+C, Ctrl+Break, the console window closed, the user
// logging off or the system shutting down. They arrive on a thread the system starts.
BOOL WINAPI onconsolerequest(DWORD kind)
{
    if (quitevent != nullptr)
        SetEvent(quitevent);
    if (void (*notify)() = quitnotify.load(); notify != nullptr)
        notify();
    // For a closed console, a log-off or a shutdown the system ends the process as soon as
    // this returns: it waits here for the main thread's orderly end (which ends this thread
    // with the process) until the system's own time limit runs out.
    if (kind == CTRL_CLOSE_EVENT || kind == CTRL_LOGOFF_EVENT || kind == CTRL_SHUTDOWN_EVENT)
        Sleep(INFINITE);
    return TRUE;
}

// Once only: the system calls a handler as often as it was added.
bool handlerinstalled = false;

void installhandler()
{
    if (quitevent == nullptr)
        quitevent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!handlerinstalled)
        handlerinstalled = SetConsoleCtrlHandler(onconsolerequest, TRUE) != FALSE;
}

bool hasseparator(std::string_view name)
{
    return name.find_first_of("\\/:") != std::string_view::npos;
}

bool endswithexe(std::string_view name)
{
    return name.size() >= 4 && equalnocase(name.substr(name.size() - 4), ".exe");
}

// The search path's entries as Windows-1251 text; an entry that code page cannot name is
// left out (an empty one stays: it is the working directory).
std::vector<std::string> searchpath()
{
    std::vector<std::string> entries;
    DWORD size = GetEnvironmentVariableW(L"PATH", nullptr, 0);
    std::wstring path(size, L'\0');
    DWORD n = size > 0 ? GetEnvironmentVariableW(L"PATH", path.data(), size) : 0;
    if (n == 0 || n >= size)
        return entries;
    std::wstring_view rest(path.data(), n);
    while (true) {
        size_t semicolon = rest.find(L';');
        std::wstring_view entry = rest.substr(0, semicolon);
        // A quoted entry ("C:\Program Files\x") is the folder inside the quotes.
        if (entry.size() >= 2 && entry.front() == L'"' && entry.back() == L'"')
            entry = entry.substr(1, entry.size() - 2);
        if (std::string dir; wintext::narrow(entry, dir))
            entries.push_back(dir);
        if (semicolon == std::wstring_view::npos)
            return entries;
        rest.remove_prefix(semicolon + 1);
    }
}

#define HTTP_COMMAND L"http\\shell\\open\\command"

// The default value of root's key as a string of at most 511 bytes, terminated. Returns
// ERROR_SUCCESS, ERROR_FILE_NOT_FOUND when there is no such key or value, or why the value
// cannot be used (ERROR_MORE_DATA for a long one).
LONG readcommand(HKEY root, const wchar_t *path, wchar_t (&value)[512])
{
    HKEY key = nullptr;
    LONG rc = RegOpenKeyExW(root, path, 0, KEY_READ, &key);
    if (rc != ERROR_SUCCESS)
        return rc;
    DWORD type = 0, bytes = 511;
    rc = RegQueryValueExW(key, nullptr, nullptr, &type, reinterpret_cast<BYTE *>(value), &bytes);
    RegCloseKey(key);
    if (rc == ERROR_SUCCESS && type != REG_SZ && type != REG_EXPAND_SZ)
        rc = ERROR_INVALID_DATA;
    if (rc == ERROR_SUCCESS)
        value[bytes / sizeof(wchar_t)] = 0;
    return rc;
}

} // namespace

bool startdetached(const std::string &program, const char *argument, const char *directory, bool silent)
{
    if (program.empty())
        return false;
    const std::wstring application = wintext::wide(program);
    std::wstring commandline = quotedargument(application);
    if (argument != nullptr)
        commandline += L" " + quotedargument(wintext::wide(argument));
    const std::wstring folder = directory != nullptr ? wintext::wide(directory) : std::wstring();

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    // None of our handles: not inherited, and the standard streams given as none at all when
    // silent, so a caller reading our output sees it end with us.
    DWORD flags = CREATE_NEW_PROCESS_GROUP | CREATE_UNICODE_ENVIRONMENT;
    if (silent) {
        startup.dwFlags = STARTF_USESTDHANDLES;
        flags |= DETACHED_PROCESS;
    }
    PROCESS_INFORMATION started{};
    if (!CreateProcessW(application.c_str(), commandline.data(), nullptr, nullptr, FALSE, flags, nullptr,
                        directory != nullptr ? folder.c_str() : nullptr, &startup, &started))
        return false;
    // Nobody waits for it: a Windows process needs no reaping, its handles only closing.
    CloseHandle(started.hThread);
    CloseHandle(started.hProcess);
    return true;
}

std::string findprogram(const std::string &name)
{
    if (name.empty())
        return {};
    // As CreateProcessW does, a name without ".exe" gets it; nothing else (.com, .bat) runs
    // without a shell, so PATHEXT plays no part.
    const std::string program = endswithexe(name) ? name : name + ".exe";
    if (hasseparator(name))
        return files::isexecutable(program.c_str()) ? files::absolutepath(program) : std::string();
    for (const std::string &dir : searchpath()) {
        // An empty entry is the working directory, as for the shell.
        std::string candidate = dir.empty() ? program : files::joinpath(dir, program);
        if (files::isexecutable(candidate.c_str()))
            return files::absolutepath(candidate);
    }
    return {};
}

std::string defaultbrowser()
{
    // The command the system registers for http addresses, read as the gateway always read
    // it: 512 wide characters, a value of more than 511 bytes not used; the program is the
    // quoted part, or the value up to its first quote when it does not start with one.
    // HKEY_CLASSES_ROOT shows the user's own registration, when there is one, in place of the
    // machine's; Wine's shows only the machine's, so the user's is looked at first here.
    wchar_t value[512] = {};
    LONG rc = readcommand(HKEY_CURRENT_USER, L"Software\\Classes\\" HTTP_COMMAND, value);
    if (rc == ERROR_FILE_NOT_FOUND)
        rc = readcommand(HKEY_CLASSES_ROOT, HTTP_COMMAND, value);
    if (rc != ERROR_SUCCESS)
        return {};
    std::wstring_view command = value;
    if (!command.empty() && command.front() == L'"')
        command.remove_prefix(1);
    command = command.substr(0, command.find(L'"'));
    std::string browser;
    return wintext::narrow(command, browser) ? browser : std::string();
}

bool openurl(const std::string &browser, const std::string &url)
{
    // The browser's command with the address as its parameters, as the shell starts it;
    // without a browser the shell opens the address with whatever handles http itself.
    const std::wstring address = wintext::wide(url);
    const std::wstring program = wintext::wide(browser);
    HINSTANCE done = browser.empty() ? ShellExecuteW(nullptr, L"open", address.c_str(), nullptr, nullptr, SW_SHOW)
                                     : ShellExecuteW(nullptr, L"open", program.c_str(), address.c_str(), L"", SW_SHOW);
    // Above 32 is success; the value is no real handle.
    return reinterpret_cast<INT_PTR>(done) > 32;
}

void hardenprocess()
{
    // The programs may run from a removable drive: a DLL put beside them or in the working
    // directory must never be loaded in place of the system's. SetDefaultDllDirectories is on
    // Windows 8 and on Windows 7 with KB2533623; without it, at least the working directory
    // leaves the search.
    using setdefault = BOOL(WINAPI *)(DWORD);
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    auto set = kernel != nullptr
                   ? reinterpret_cast<setdefault>(reinterpret_cast<void (*)()>(GetProcAddress(kernel, "SetDefaultDllDirectories")))
                   : nullptr;
    if (set == nullptr || !set(LOAD_LIBRARY_SEARCH_SYSTEM32))
        SetDllDirectoryW(L"");
    // A damaged heap ends the process instead of running on with it.
    HeapSetInformation(nullptr, HeapEnableTerminationOnCorruption, nullptr, 0);
}

void survivebrokenpipes()
{
    // Windows has no signal for a write to a closed peer: the write fails by itself.
}

void blockquitrequests()
{
    installhandler();
}

void waitforquitrequest()
{
    if (quitevent == nullptr)
        installhandler();
    WaitForSingleObject(quitevent, INFINITE);
}

void onquitrequest(void (*notify)())
{
    quitnotify = notify;
    installhandler();
}

void defaultquitrequests()
{
    if (handlerinstalled)
        SetConsoleCtrlHandler(onconsolerequest, FALSE);
    handlerinstalled = false;
    quitnotify = nullptr;
}

} // namespace process
