// browserprobe.exe: stands in for the user's browser in the GUI tests. Registered as the
// program for http addresses, it appends the command line it was started with (without its
// own name) as one UTF-8 line to the file that BROWSERPROBE_LOG names, and ends.
#include <windows.h>

#include <cstdio>
#include <string>

int wmain()
{
    wchar_t path[MAX_PATH] = {};
    if (GetEnvironmentVariableW(L"BROWSERPROBE_LOG", path, MAX_PATH) == 0)
        return 2;
    std::wstring line = GetCommandLineW();
    // Our own name: up to its closing quote, or the first blank.
    std::size_t at = line.empty() || line[0] != L'"' ? line.find(L' ') : line.find(L'"', 1);
    line = at == std::wstring::npos ? std::wstring() : line.substr(at + 1);
    while (!line.empty() && line[0] == L' ')
        line.erase(0, 1);
    int n = WideCharToMultiByte(CP_UTF8, 0, line.data(), static_cast<int>(line.size()), nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, line.data(), static_cast<int>(line.size()), bytes.data(), n, nullptr, nullptr);
    FILE *log = _wfopen(path, L"ab");
    if (log == nullptr)
        return 1;
    std::fprintf(log, "%s\n", bytes.c_str());
    std::fclose(log);
    return 0;
}
