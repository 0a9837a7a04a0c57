// What certinstaller says on a terminal: its usage and version, and its diagnostic lines,
// which the installation writes in Windows-1251 and a terminal shows in UTF-8.
#pragma once

#include <cstdio>
#include <string>

// "--help" or "--version" when that is the whole command line (as one word it could not be
// a file of the bundle anyway), with what to print; otherwise false and the words are the
// installer's.
bool consoleanswer(int argc, const char *const *argv, std::string &text);

// A stream that writes to fd, every byte turned from Windows-1251 into UTF-8 (ASCII passes
// unchanged). Null when it cannot be made.
std::FILE *utf8stream(int fd);

// Puts such a stream in the place of standard output, so that every printf of the
// installation reaches the terminal readable.
void utf8stdout();
