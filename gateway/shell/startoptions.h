// How tokengate was asked to start: the whole command line compared with each switch.
#pragma once

#include <string_view>

enum startmode {
    START_NORMAL,   // anything else, or nothing
    START_SILENT,   // "/silent": no message boxes at start-up, no browser
    START_FWUPDATE, // "/fwupdate": switch the token to firmware-update mode and end
};

// The command line as one text: the arguments after the program name joined by single
// blanks, as the system would have handed it to the program in one piece.
startmode parsestartmode(int argc, const char *const *argv);

// Compares the whole text, letter case ignored, with each switch; only one switch can be
// given, so "/silent" followed by anything else is an ordinary start.
startmode parsestartmode(std::string_view commandline);
