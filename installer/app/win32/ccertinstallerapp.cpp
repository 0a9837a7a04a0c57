#include "installer/app/win32/ccertinstallerapp.h"

#include "installer/api/lumekotlsapi.h"
#include "installer/app/win32/ccertinstallerdlg.h"

#include <windows.h>

#include <commctrl.h>

int CcertinstallerApp::InitInstance()
{
    // Every standard control class, as the dialogs' templates may use any of them.
    INITCOMMONCONTROLSEX controls{sizeof controls, 0xFF};
    InitCommonControlsEx(&controls);
    CcertinstallerDlg dialog(commandline_, [] { return std::unique_ptr<TokenWebApi>(new LumekoTlsApi()); });
    dialog.runmodal(nullptr);
    return 0;
}
