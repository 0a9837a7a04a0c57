// How tokengate was asked to start: the whole command line compared with each switch.
#pragma once

#include <string>
#include <string_view>

enum class startmode {
    NORMAL,   // anything else, or nothing
    SILENT,   // "/silent": no message boxes at start-up, no browser
    FWUPDATE, // "/fwupdate": switch the token to firmware-update mode and end
    HELP,     // "--help" (also "-h", "-?", "/?"): the usage on standard output, nothing else starts
    VERSION,  // "--version": the versions on standard output, nothing else starts
    DIAGNOSE, // "--diagnose": what a support person needs, on standard output
};

// The command line as one text: the arguments after the program name joined by single
// blanks, as the system would have handed it to the program in one piece.
std::string joincommandline(int argc, const char *const *argv);
startmode parsestartmode(int argc, const char *const *argv);

// Compares the whole text, letter case ignored, with each switch; only one switch can be
// given, so "/silent" followed by anything else is an ordinary start. The options of a
// Linux program ("--help", "--version", "--diagnose") are whole command lines too, in
// their exact case.
startmode parsestartmode(std::string_view commandline);

// A command line that is no switch still starts the gateway normally, browser and all; so
// that a mistyped "--silent" is not a mystery, the line is named on standard error first.
// Returns that line (UTF-8, ending in a line end), or nothing for an empty command line or
// a known switch.
std::string unknownoptionnote(std::string_view commandline);
