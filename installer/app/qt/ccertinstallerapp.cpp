/*
 * Sets up the Qt application and runs the main dialog from InitInstance(), handing it the command
 * line kept by the constructor; dialog.exec() runs the event loop, so QApplication::exec() is not
 * called.
 */
#include "installer/app/qt/ccertinstallerapp.h"

#include "common/qt/qtlanguage.h"
#include "installer/app/qt/ccertinstallerdlg.h"

CcertinstallerApp::CcertinstallerApp(int &argc, char **argv, std::string commandline)
    : QApplication(argc, argv), commandline_(std::move(commandline))
{
    setApplicationName(QStringLiteral("certinstaller"));
    setWindowIcon(QIcon(":/certinstaller/certinstaller.png"));
    loadqtrussian();
}

int CcertinstallerApp::InitInstance()
{
    CcertinstallerDlg dialog(commandline_);
    dialog.show();
    dialog.exec();
    return 0;
}
