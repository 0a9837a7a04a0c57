// "О проекте certinstaller".
#pragma once

#include "installer/app/win32/dialogbase.h"

class CAboutDlg : public dialogbase {
public:
    CAboutDlg();

protected:
    bool oncommand(int id, int code, HWND control) override;
};
