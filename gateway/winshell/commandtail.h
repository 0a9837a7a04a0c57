// The command line as the program was given it, without the program's own name: the
// switches are compared with the whole of it, as one text.
#pragma once

#include <string>
#include <string_view>

// commandline (GetCommandLineW's) without the program's name (quoted or not) and the blanks
// after it, as WinMain's lpCmdLine gives it.
std::u16string commandtail(std::u16string_view commandline);
