// tokengate.exe: the gateway between the user's browser and the remote applications, with
// the token doing the cryptography; a tray program without a console.
#include "common/netio.h"
#include "common/process.h"
#include "gateway/shellcore/shelltext.h"
#include "gateway/shellcore/startoptions.h"
#include "gateway/winshell/commandtail.h"
#include "gateway/winshell/console.h"
#include "gateway/winshell/programinfo.h"
#include "gateway/winshell/tokengateapp.h"

#include <windows.h>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
    // Before any DLL is loaded by name: the program may run from the token's drive, whose
    // folder must not supply one.
    process::hardenprocess();
    netio::startup();
    std::string commandline = u16toutf8(commandtail(reinterpret_cast<const char16_t *>(GetCommandLineW())));
    startmode mode = parsestartmode(commandline);
    if (int code = runconsolemode(mode); code >= 0)
        return code;
    if (std::string note = unknownoptionnote(commandline); !note.empty())
        writeerror(note);
    CtokengateApp app;
    return app.run(mode);
}
