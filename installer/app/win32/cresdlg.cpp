#include "installer/app/win32/cresdlg.h"

#include "installer/app/win32/resulttext.h"
#include "certinstallerids.h"

CResDlg::CResDlg(const std::string &summary, int &detailswanted)
    : dialog(IDD_RESDLG), summary_(summary), detailswanted_(detailswanted)
{
}

bool CResDlg::oninit()
{
    // In dialog units: the pixels 10,20 to 456,59 of the template's font at 96 dots per inch.
    createresulttext(handle(), dialogarea(handle(), 7, 12, 304, 36), SS_CENTER, summary_);
    return true;
}

bool CResDlg::oncommand(int id, int)
{
    // The close button and Escape arrive as IDCANCEL and mean "ОК"; both end the dialog
    // the same way, only the flag differs.
    if (id == IDOK || id == IDCANCEL) {
        detailswanted_ = id == IDOK ? 1 : 0;
        end(IDOK);
        return true;
    }
    return false;
}
