// What --help and --version say on Windows, and how a GUI program says it.
#pragma once

#include "gateway/shellcore/startoptions.h"

#include <string>

std::string versiontext();
std::string helptext();

// "--help", "--version" (and "--diagnose", which this build does not have) write their text
// where console.h can, else show it in a box, and end: they are not a start, so no lock,
// no token. Returns the exit code, or -1 for a mode that is a start.
int runconsolemode(startmode mode);
