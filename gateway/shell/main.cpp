// tokengate: the gateway between the user's browser and the remote applications, with the
// token doing the cryptography.
#include "gateway/shell/startoptions.h"
#include "gateway/shell/tokengateapp.h"

#include <QApplication>

#include <csignal>
#include <cstdio>
#include <string>
#include <sys/prctl.h>

int main(int argc, char **argv)
{
    // The command line belongs to the program; Qt gets none of it.
    std::string commandline = joincommandline(argc, argv);
    startmode mode = parsestartmode(commandline);
    if (int code = runconsolemode(mode); code >= 0)
        return code;
    if (std::string note = unknownoptionnote(commandline); !note.empty())
        std::fputs(note.c_str(), stderr);
    // The proxy password and the PIN pass through this process for its whole run: no core
    // dump of it, and no debugger of the same user attaches.
    ::prctl(PR_SET_DUMPABLE, 0);
    // Sockets send with MSG_NOSIGNAL; this covers every other write to a closed peer.
    std::signal(SIGPIPE, SIG_IGN);
    choosedisplayplatform();
    CtokengateApp app;
    int qtargc = 1;
    QApplication qtapp(qtargc, argv);
    return app.run(mode);
}
