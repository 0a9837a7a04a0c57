// What the shellcore tests need of the system: a private scratch folder, and an environment
// variable set or removed for this process. The variable has one back end per system
// (posix/, win32/): Windows programs read the environment through GetEnvironmentVariableW.
#pragma once

#include <filesystem>
#include <string>

// A new empty folder under the system's temporary folder, named prefix and a number; empty
// on failure.
std::string makescratchfolder(const char *prefix);

// value null removes the variable.
void setvariable(const char *name, const char *value);
