// What tokengate says about itself on a terminal: its version and its usage.
#pragma once

#include <string>

// The version of the build (both programs and the package share it); the About box keeps
// its own fixed text.
extern const char PROGRAM_VERSION[];

// "--version": the program's and its libraries' versions, UTF-8, ending in a line end.
std::string versiontext();

// "--help": the command line, the files and variables the program reads, the exit codes.
std::string helptext();
