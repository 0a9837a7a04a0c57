// tokengate: the gateway between the user's browser and the remote applications, with the
// token doing the cryptography.
#include "common/netio.h"
#include "common/process.h"
#include "gateway/shellcore/startoptions.h"
#include "gateway/shell/tokengateapp.h"

#include <QApplication>

#include <cstdio>
#include <string>

int main(int argc, char **argv)
{
    // Before anything that may open a socket (the diagnosis asks for the port's holder). A
    // failure shows later as the listener's, with its message.
    netio::startup();
    // The command line belongs to the program; Qt gets none of it.
    std::string commandline = joincommandline(argc, argv);
    startmode mode = parsestartmode(commandline);
    if (int code = runconsolemode(mode); code >= 0)
        return code;
    if (std::string note = unknownoptionnote(commandline); !note.empty())
        std::fputs(note.c_str(), stderr);
    // The proxy password and the PIN pass through this process for its whole run: no core
    // dump of it, and no debugger of the same user attaches.
    process::hardenprocess();
    process::survivebrokenpipes();
    choosedisplayplatform();
    CtokengateApp app;
    int qtargc = 1;
    QApplication qtapp(qtargc, argv);
    return app.run(mode);
}
