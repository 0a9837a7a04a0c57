#include "installer/app/win32/cresdlg2.h"

#include "installer/app/win32/clipboard.h"
#include "installer/app/win32/resulttext.h"
#include "certinstallerids.h"

CResDlg2::CResDlg2(const std::string &summary, const std::string &details, int &goback)
    : dialog(IDD_RESDLG2), summary_(summary), details_(details), goback_(goback)
{
}

bool CResDlg2::oninit()
{
    // In dialog units: the pixels 10,20 to 720,59 and 10,120 to 720,350 of the template's
    // font at 96 dots per inch. Text beyond the control is not shown: the copy button is
    // how the whole text leaves.
    createresulttext(handle(), dialogarea(handle(), 7, 12, 480, 36), SS_CENTER, summary_);
    createresulttext(handle(), dialogarea(handle(), 7, 74, 480, 215), SS_LEFT, details_);
    return true;
}

bool CResDlg2::oncommand(int id, int)
{
    switch (id) {
    case IDOK:
        goback_ = 1;
        end(IDOK);
        return true;
    case IDCANCEL:
        goback_ = 0;
        end(IDCANCEL);
        return true;
    case IDC_COPY:
        copytoclipboard(handle(), details_);
        return true;
    default:
        return false;
    }
}
