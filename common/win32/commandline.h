// How a Windows program's command line is made from its arguments: the program splits it
// again by the C run time's rules (CommandLineToArgvW's), so every argument is quoted such
// that it comes back as it went in.
#pragma once

#include <string>

// argument as one word of a command line: unchanged when it has no blank or quote (and is
// not empty), else in quotes with its quotes and the backslashes before them escaped.
std::wstring quotedargument(const std::wstring &argument);
