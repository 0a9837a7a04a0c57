// The Windows back end's one way between the programs' 8-bit texts and the system's UTF-16:
// every 8-bit name is Windows-1251 (common/codepage.h), whatever code page the system has,
// so a Russian file name means the same on every computer; the system's own messages
// arrive as UTF-8.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace wintext {

// An 8-bit name widened for the W calls (a 1251 name has no unconvertible byte).
std::wstring wide(std::string_view ansi);

// A wide text back to Windows-1251; false when a character has no 1251 byte (the result
// would name something else).
bool narrow(std::wstring_view text, std::string &ansi);

std::string utf8(std::wstring_view text);

// The system's wording of an error code in UTF-8, without the trailing line end; empty when
// the system has none. module, when not null, is searched before the system's table.
std::string systemmessage(DWORD code, HMODULE module = nullptr);

} // namespace wintext

// Keeps the system's "no disk in the drive" dialog away from this thread while a drive that
// may have no medium (an empty card reader, a CD drive) is touched; the old mode comes back
// with the scope. Per thread, as the gateway's other thread must keep its own mode.
class quietdrives {
public:
    quietdrives() { SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &old); }
    ~quietdrives() { SetThreadErrorMode(old, nullptr); }
    quietdrives(const quietdrives &) = delete;
    quietdrives &operator=(const quietdrives &) = delete;

private:
    DWORD old = 0;
};
