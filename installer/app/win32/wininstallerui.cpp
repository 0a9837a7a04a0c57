#include "installer/app/win32/wininstallerui.h"

#include "installer/app/win32/cresdlg.h"
#include "installer/app/win32/cresdlg2.h"
#include "installer/app/win32/ansiwide.h"

void wininstallerui::message(const std::string &text)
{
    MessageBoxW(owner_, widen(text).c_str(), L"certinstaller", MB_OK);
}

// The results dialogs have no owner: each stands in the task bar on its own while the main
// dialog waits behind it.
bool wininstallerui::shortresults(const std::string &summary)
{
    int detailswanted = 0;
    CResDlg dialog(summary, detailswanted);
    dialog.runmodal(nullptr);
    return detailswanted == 1;
}

bool wininstallerui::detailedresults(const std::string &summary, const std::string &details)
{
    int goback = 0;
    CResDlg2 dialog(summary, details, goback);
    dialog.runmodal(nullptr);
    return goback == 1;
}
