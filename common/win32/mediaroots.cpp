#include "common/win32/drivelist.h"

#include "common/win32/wintext.h"

std::vector<std::string> mediarootsfromdrives(DWORD present, const std::function<UINT(char letter)> &drivetype)
{
    std::vector<std::string> roots;
    for (const char *letter = MEDIA_DRIVE_ORDER; *letter != 0; ++letter) {
        if ((present & (1UL << (*letter - 'A'))) == 0)
            continue;
        const UINT type = drivetype(*letter);
        if (type == DRIVE_REMOVABLE || type == DRIVE_CDROM)
            roots.push_back(std::string(1, *letter) + ":\\");
    }
    return roots;
}

std::vector<std::string> mediaroots()
{
    // The variable set, even to nothing, replaces the probe, as on Linux.
    wchar_t list[4096];
    SetLastError(ERROR_SUCCESS);
    DWORD n = GetEnvironmentVariableW(wintext::wide(MEDIA_ROOTS_ENV).c_str(), list, sizeof list / sizeof list[0]);
    if (n > 0 || GetLastError() != ERROR_ENVVAR_NOT_FOUND) {
        std::vector<std::string> roots;
        std::string text;
        if (n >= sizeof list / sizeof list[0] || !wintext::narrow(std::wstring_view(list, n), text))
            return roots;
        std::string_view rest = text;
        while (!rest.empty()) {
            size_t semicolon = rest.find(';');
            if (semicolon != 0)
                roots.emplace_back(rest.substr(0, semicolon));
            rest.remove_prefix(semicolon == std::string_view::npos ? rest.size() : semicolon + 1);
        }
        return roots;
    }
    // An empty card reader or CD drive answers without the system's "insert a disk" box.
    quietdrives quiet;
    return mediarootsfromdrives(GetLogicalDrives(), [](char letter) {
        const wchar_t root[] = {static_cast<wchar_t>(letter), L':', L'\\', 0};
        return GetDriveTypeW(root);
    });
}
