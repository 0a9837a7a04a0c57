// The About box: the program's icon, "Corvalent Ostrel 1.1" and OK (template IDD_ABOUTBOX).
#pragma once

#include "common/win32ui/dialog.h"

class CAboutDlg final : public win32ui::dialog {
public:
    CAboutDlg();
};
