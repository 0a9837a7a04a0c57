// Where the installer finds the login identifier SID0 and the gateway program: the root of
// the first mounted removable medium that carries "rerevuz.url".
#pragma once

#include "common/mediaroots.h"

#include <string>
#include <string_view>
#include <vector>

// SID0 as line 2 of the shortcut carries it: the text between its last two "/" (with one
// "/" the text before it, or after it when it opens the line; with none the whole line).
std::string sid0fromline(std::string_view line);

enum class sid0read { FOUND, UNREADABLE, NOSID };

// Reads the file at path and takes SID0 from its line 2 (LF or CR LF line ends).
sid0read readsid0(const std::string &path, std::string &sid0);

// Starts the gateway program from root, fully detached, root as its working directory:
// root/ostrel, else root/start, else tokengate beside this program, else tokengate on PATH
// (each with the system's program ending: ostrel.exe on Windows).
// A failed start is not reported. Returns the program that was started (an absolute path,
// whatever PATH or the root look like), empty if none.
std::string startgateway(const std::string &root);

// Console lines (UTF-8, each ending in a line end) that say what the search and the start
// did, for a user or support person reading the installer's output when no gateway answers:
// the roots looked at when none held "rerevuz.url"; the programs tried on the drive found
// and which was started (program empty: none of them exists).
std::string describesearch(const std::vector<std::string> &roots);
std::string describestart(const std::string &root, const std::string &program);

// The line for a login whose gateway did not answer on its port.
std::string describeunreachable(const std::string &host, int port);
