// The installer's application object: it shows the main dialog once and ends with it.
#pragma once

#include <string>

class CcertinstallerApp {
public:
    // commandline: the command line after the program's name, Windows-1251.
    explicit CcertinstallerApp(std::string commandline) : commandline_(std::move(commandline)) {}

    // Runs the main dialog modally; how it ended does not matter. Returns the exit code.
    int InitInstance();

private:
    std::string commandline_;
};
