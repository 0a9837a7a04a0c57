#include "gateway/winshell/aboutdlg.h"

#include "resource.h"

CAboutDlg::CAboutDlg() : dialog(IDD_ABOUTBOX) {}
