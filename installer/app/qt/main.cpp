// certinstaller: installs the certificate and business-system files named on its command
// line onto the token, through the gateway's local port.
#include "common/process.h"
#include "installer/app/core/commandwords.h"
#include "installer/app/qt/ccertinstallerapp.h"
#include "installer/app/qt/installerconsole.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv)
{
    std::string answer;
    if (consoleanswer(argc, argv, answer)) {
        std::fputs(answer.c_str(), stdout);
        return 0;
    }
    utf8stdout();
    // The PIN is typed into this process: no core dump of it, and no debugger of the same
    // user attaches.
    process::hardenprocess();
    // The words are the arguments as the shell split them, before Qt takes any for itself.
    std::string commandline = joinarguments(argc, argv);
    // The program is nothing but its dialog: without a display there is nobody to ask for
    // the PIN, so say so instead of waiting on an invisible window.
    if (std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr &&
        std::getenv("QT_QPA_PLATFORM") == nullptr) {
        std::fprintf(stderr, "certinstaller: no display to show the installation dialog on\n");
        return 1;
    }
    CcertinstallerApp app(argc, argv, commandline);
    return app.InitInstance();
}
