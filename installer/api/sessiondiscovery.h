// Where the installer finds the login identifier SID0 and the gateway program: the root of
// the first mounted removable medium that carries "rerevuz.url".
#pragma once

#include <string>
#include <string_view>
#include <vector>

// Replaces the probed roots with a colon-separated list of directories (tests, unusual setups).
inline constexpr const char *MEDIA_ROOTS_ENV = "CERTINSTALLER_MEDIA_ROOTS";

// The roots to probe, in order: the variable's list when it is set, else the mount points
// of /proc/self/mounts that sit directly in /media/$USER, /run/media/$USER, /media or /mnt,
// in mount-table order.
std::vector<std::string> mediaroots();

// The mount points of a mount table's text that qualify, in table order (octal escapes
// such as \040 decoded).
std::vector<std::string> mediarootsfrommounts(std::string_view mounts, std::string_view user);

// SID0 as line 2 of the shortcut carries it: the text between its last two "/" (with one
// "/" the text before it, or after it when it opens the line; with none the whole line).
std::string sid0fromline(std::string_view line);

enum class sid0read { FOUND, UNREADABLE, NOSID };

// Reads the file at path and takes SID0 from its line 2 (LF or CR LF line ends).
sid0read readsid0(const std::string &path, std::string &sid0);

// Starts the gateway program from root, fully detached, root as its working directory:
// root/ostrel, else root/start, else tokengate beside this program, else tokengate on PATH.
// A failed start is not reported. Returns the program that was started (an absolute path,
// whatever PATH or the root look like), empty if none.
std::string startgateway(const std::string &root);
