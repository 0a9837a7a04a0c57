// The installer's application object: it shows the main dialog once and ends with it.
#pragma once

#include <QApplication>
#include <string>

class CcertinstallerApp : public QApplication {
    Q_OBJECT
public:
    // commandline is taken from the arguments before Qt removes its own options from them.
    CcertinstallerApp(int &argc, char **argv, std::string commandline);

    // Runs the main dialog modally; how it ended does not matter. Returns the exit code.
    int InitInstance();

private:
    std::string commandline_;
};
