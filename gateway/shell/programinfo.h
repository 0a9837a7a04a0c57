// What tokengate says about itself on a terminal: its version and its usage.
#pragma once

#include <string>

// The version the About box shows ("Corvalent Ostrel 1.1").
inline constexpr char PROGRAM_VERSION[] = "1.1";

// "--version": the program's and its libraries' versions, UTF-8, ending in a line end.
std::string versiontext();

// "--help": the command line, the files and variables the program reads, the exit codes.
std::string helptext();
