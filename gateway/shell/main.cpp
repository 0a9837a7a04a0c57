// tokengate: the gateway between the user's browser and the remote applications, with the
// token doing the cryptography.
#include "gateway/shell/startoptions.h"
#include "gateway/shell/tokengateapp.h"

#include <QApplication>

int main(int argc, char **argv)
{
    // The command line belongs to the program; Qt gets none of it.
    startmode mode = parsestartmode(argc, argv);
    choosedisplayplatform();
    CtokengateApp app;
    int qtargc = 1;
    QApplication qtapp(qtargc, argv);
    return app.run(mode);
}
