// Message boxes of the Win32 faces: the program's name as their caption, UTF-16 texts.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace win32ui {

// The program's file name without its directory and ".exe" ("tokengate").
std::u16string programname();

// MessageBoxW over owner (may be null) with programname() as caption; returns the answer
// (IDOK, IDYES, IDNO...), 0 when no box could be shown.
int messagebox(HWND owner, std::u16string_view text, UINT style);

} // namespace win32ui
