// Resource ids of certinstaller.rc, shared by the script and the Win32 dialogs. The numbers
// are the installer's own since its first release: tools that drive its windows find the
// controls by them.
#pragma once

#define IDD_ABOUTBOX 100
#define IDS_ABOUTBOX 101
#define IDD_CERTINSTALLER_DIALOG 102
#define IDR_MAINFRAME 128
#define IDD_RESDLG 130
#define IDD_RESDLG2 131

#define IDC_PIN 1001
#define IDC_COPY 1007
// The controls the dialogs create at run time: the account list shares "Выполнить"'s id,
// and the result texts carry the id of a static that nobody addresses.
#define IDC_ACCOUNTLIST 1
#define IDC_RESULTTEXT 0xFFFF
// The about item of the main dialog's system menu (its low four bits are the system's).
#define IDM_ABOUTBOX 0x0010

#ifndef IDC_STATIC
#define IDC_STATIC (-1)
#endif
