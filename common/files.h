// Files by name, as both programs use them: names are the bytes the caller has (a path from
// the command line, a drive root and a file name), contents are bytes, never converted.
// On Windows those bytes are Windows-1251, whatever the system's code page, and every name
// handed back (working directory, own directory) is too. Anything but a regular file is
// refused before it is read: the names point at a removable drive or come from a command
// line, and a FIFO, a device or a named pipe there would block the reader.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace files {

// Reads at most cap bytes of the regular file at path, opened without waiting and checked
// on the opened file (a file swapped after a check cannot slip through). Returns the bytes
// read, or -1 when path names no regular file or it cannot be opened or read.
long readregular(const char *path, char *buffer, std::size_t cap);

// Whether path names a regular file (links followed); the same that the program may run
// (on Linux executable by us, on Windows a name ending in .exe).
bool isregularfile(const char *path);
bool isexecutable(const char *path);

// Whether anything exists at path.
bool exists(const char *path);

// The working directory; false when it cannot be had (removed, too long, or on Windows a
// name Windows-1251 cannot spell), with why set to the system's reason (UTF-8).
bool currentdirectory(std::string &directory, std::string &why);

// The directory of the running program, empty when it cannot be had.
std::string selfdirectory();

// name inside directory, with the system's separator between them (none added when
// directory already ends in one).
std::string joinpath(const std::string &directory, std::string_view name);

// Whether path is absolute (else it counts from the working directory): "/..." on Linux;
// "X:\", "X:/" and "\\server\..." on Windows.
bool isabsolute(const std::string &path);

// path made absolute against the working directory; empty when path is empty or the
// directory cannot be had.
std::string absolutepath(const std::string &path);

// A name as the user reads it, in Windows-1251 like every text the programs show: Linux
// names are UTF-8 and are converted (a byte that is no UTF-8 shows as "?"); Windows names
// are Windows-1251 already and stay as they are.
std::string shownname(std::string_view name);

// The name a file written in UTF-8 (in the source, say) has for the calls above: on Linux
// the same bytes, on Windows its Windows-1251 spelling; a character that code page lacks
// becomes "?".
std::string nameofutf8(std::string_view utf8);

// The file name of the program whose base name is base: as it is on Linux, with ".exe"
// on Windows.
std::string programfile(std::string_view base);

} // namespace files
