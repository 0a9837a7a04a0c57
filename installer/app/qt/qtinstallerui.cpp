/*
 * Turns each request of the installation procedure into a modal window and returns only when it is
 * closed. The results dialogs write the user's choice into a local int, which becomes the bool
 * answer here.
 */
#include "installer/app/qt/qtinstallerui.h"

#include "installer/app/qt/ansiqt.h"
#include "installer/app/qt/cresdlg.h"
#include "installer/app/qt/cresdlg2.h"

#include <QMessageBox>

void qtinstallerui::message(const std::string &text)
{
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("certinstaller"), widen(text), QMessageBox::Ok, owner_);
    box.exec();
}

bool qtinstallerui::shortresults(const std::string &summary)
{
    int detailswanted = 0;
    CResDlg dialog(summary, detailswanted);
    dialog.exec();
    return detailswanted == 1;
}

bool qtinstallerui::detailedresults(const std::string &summary, const std::string &details)
{
    int goback = 0;
    CResDlg2 dialog(summary, details, goback);
    dialog.exec();
    return goback == 1;
}
