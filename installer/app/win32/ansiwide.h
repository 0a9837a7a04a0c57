// The installer holds every text as Windows-1251 bytes; Win32's W functions take UTF-16.
// These are the only crossings, and they happen only at the window, so Russian shows right
// whatever code page the system runs with.
#pragma once

#include <string>

std::wstring widen(const std::string &ansi);
// Characters Windows-1251 lacks become "?".
std::string narrow(const std::wstring &wide);
