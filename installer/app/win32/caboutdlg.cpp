#include "installer/app/win32/caboutdlg.h"

#include "certinstallerids.h"

// "ОК", Escape and the close button all end it; the base does that.
CAboutDlg::CAboutDlg() : dialog(IDD_ABOUTBOX) {}
