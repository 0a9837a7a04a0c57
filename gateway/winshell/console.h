// Text output of a program that has no console of its own (a GUI program). Standard output
// or error is used when the program was given one (a pipe or a file, as a script or Wine
// started from a terminal gives it); else the console of the process that started it, when
// it has one (cmd.exe, PowerShell: the text appears there, though the prompt does not wait
// for it); else nothing is written and the caller decides (--help shows its text in a box).
#pragma once

#include <string>

// Writes UTF-8 text; false when there was nowhere to write it.
bool writeoutput(const std::string &text);
bool writeerror(const std::string &text);
