// The start page: the address in the Internet shortcut "rerevuz.url" that lies beside the
// gateway on the token's drive. Only read, never written.
#pragma once

#include <string>

inline constexpr char SHORTCUT_FILE[] = "rerevuz.url";

// The bytes (Windows-1251) that follow the first "URL=" within the file's first 511 bytes,
// up to the first line end. Empty when the file cannot be opened, is not a regular file or
// holds no "URL=".
// The address ends at the line end: the lines after it are not part of the address, and
// handed to a browser they would turn one argument into a broken one.
// Anything but a regular file is left unread: the name lies on a removable drive, and a
// FIFO or a device there would block the reader (the user-interface thread) for good.
std::string readstarturl(const char *path);
