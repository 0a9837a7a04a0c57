// The resource ids of tokengate.rc, shared by the resource script and the Win32 face
// (gateway/winshell). The numbers stay fixed: the tests and the uninstaller find the
// windows and commands by them.
#pragma once

// Dialog templates.
#define IDD_ABOUTBOX 100
#define IDD_TOKENGATE_DIALOG 102
#define IDD_PROXYSETUP 103

// Strings.
#define IDS_ABOUTBOX 101

// The program's icon (also the windows' and the tray's) and the tray menu.
#define IDR_MAINFRAME 128
#define IDR_TRAYMENU 130

// The main window's 17 static fields, bound to empty texts and never filled.
#define IDC_MAINFIELD_FIRST 1004
#define IDC_MAINFIELD_LAST 1020

// The proxy dialog.
#define IDC_USEPROXY 1018
#define IDC_PROXYHOST 1019
#define IDC_PROXYPORT 1020
#define IDC_AUTHENTICATE 1022
#define IDC_PROXYLOGIN 1023
#define IDC_PROXYPASSWORD 1024
// Not in the old dialog: the About box is reachable from here too, since the main window
// whose system menu offers it is hidden half a second after the start.
#define IDC_PROXYABOUT 1025

// The About box's version line.
#define IDC_ABOUTVERSION 1026

// The tray menu's commands.
#define ID_TRAY_OPEN 32774
#define ID_TRAY_PROXY 32775
#define ID_TRAY_EXIT 32776

// The system menu's About entry (a multiple of 16, as system commands must be).
#define IDM_ABOUTBOX 0x0010

#ifndef IDC_STATIC
#define IDC_STATIC (-1)
#endif
