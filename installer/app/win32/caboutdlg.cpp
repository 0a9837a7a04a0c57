#include "installer/app/win32/caboutdlg.h"

#include "certinstallerids.h"

CAboutDlg::CAboutDlg() : dialogbase(IDD_ABOUTBOX) {}

bool CAboutDlg::oncommand(int id, int code, HWND control)
{
    if (id == IDOK) {
        enddialog(IDOK);
        return true;
    }
    return dialogbase::oncommand(id, code, control);
}
