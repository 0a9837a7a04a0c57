// Stands in for the gateway on a test drive: appends its own file name and its working
// directory to started.txt there, so a test sees which program was started, and where.
#include <windows.h>

#include <string>

int main()
{
    wchar_t self[MAX_PATH] = {}, folder[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    GetCurrentDirectoryW(MAX_PATH, folder);
    std::wstring name(self);
    name = name.substr(name.find_last_of(L"\\/") + 1);
    std::wstring line = name + L" " + folder + L"\n";
    std::string bytes(line.begin(), line.end()); // the names are ASCII
    HANDLE out = CreateFileW(L"started.txt", FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS, 0, nullptr);
    if (out == INVALID_HANDLE_VALUE)
        return 1;
    DWORD done = 0;
    WriteFile(out, bytes.data(), static_cast<DWORD>(bytes.size()), &done, nullptr);
    CloseHandle(out);
    return 0;
}
