// The detailed results' copy: the text onto the clipboard as Unicode text.
#pragma once

#include <windows.h>

#include <string>

// Puts text (Windows-1251) on the clipboard as CF_UNICODETEXT with owner as its owner.
// False when the clipboard could not be had; the user sees nothing either way.
bool copytoclipboard(HWND owner, const std::string &text);
