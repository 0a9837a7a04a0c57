// "О проекте certinstaller".
#pragma once

#include "common/win32ui/dialog.h"

class CAboutDlg : public win32ui::dialog {
public:
    CAboutDlg();

};
