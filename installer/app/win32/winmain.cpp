// certinstaller.exe: installs the certificate and business-system files named on its
// command line onto the token, through the gateway's local port.
#include "common/process.h"
#include "installer/app/core/commandwords.h"
#include "installer/app/win32/ccertinstallerapp.h"
#include "installer/app/win32/console.h"
#include "installer/app/win32/ansiwide.h"

#include <windows.h>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
    // Before any library is loaded: the program may run from a removable drive, whose
    // folder must not supply system DLLs.
    process::hardenprocess();
    // Windows hands the command line over as one text; the installer's words are split by
    // its own rules from the Windows-1251 text after the program's name.
    std::string commandline(commandtail(narrow(GetCommandLineW())));
    std::string answer;
    if (consoleanswer(commandline, answer)) {
        writeconsole(answer);
        return 0;
    }
    consolediagnostics diagnostics;
    CcertinstallerApp app(commandline);
    return app.InitInstance();
}
