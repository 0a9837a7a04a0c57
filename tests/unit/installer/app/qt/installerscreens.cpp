// Renders certinstaller's dialogs and its message box to PNG files for a person to look at
// (Russian buttons, nothing clipped). Not a test: run it under Xvfb with the real platform:
//   xvfb-run -a installerscreens OUTDIR
#include "common/qt/qtlanguage.h"
#include "installer/app/qt/caboutdlg.h"
#include "installer/app/qt/ccertinstallerdlg.h"
#include "installer/app/qt/cresdlg.h"
#include "installer/app/qt/cresdlg2.h"

#include "tests/unit/shell/screenshot.h"

#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QPixmap>

#include <cstdio>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    loadqtrussian();
    QDir out(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("."));
    out.mkpath(QStringLiteral("."));
    bool ok = true;
    // The results texts are Windows-1251, as the procedure makes them.
    const std::string summary = "\xD3\xF1\xF2\xE0\xED\xEE\xE2\xEA\xE0 \xF3\xF1\xEF\xE5\xF8\xED\xEE "
                                "\xE2\xFB\xEF\xEE\xEB\xED\xE5\xED\xE0!"; // "Установка успешно выполнена!"
    const std::string details = "\xD1\xE5\xF0\xE8\xE9\xED\xFB\xE9 \xED\xEE\xEC\xE5\xF0: 0001; F/w: KX310\n";
    int flag = 0;
    {
        CcertinstallerDlg dialog("-setcert root2.cms ca2.pem -setmc system2.txt");
        ok = savescreenshot(dialog, out.filePath(QStringLiteral("installer-main.png"))) && ok;
    }
    {
        CAboutDlg about;
        ok = savescreenshot(about, out.filePath(QStringLiteral("installer-about.png"))) && ok;
    }
    {
        CResDlg results(summary, flag);
        ok = savescreenshot(results, out.filePath(QStringLiteral("installer-results.png"))) && ok;
    }
    {
        CResDlg2 results(summary, details, flag);
        ok = savescreenshot(results, out.filePath(QStringLiteral("installer-details.png"))) && ok;
    }
    {
        // As qtinstallerui shows the procedure's messages.
        QMessageBox box(QMessageBox::NoIcon, QStringLiteral("certinstaller"),
                        QStringLiteral("Введен неверный PIN\n"), QMessageBox::Ok);
        ok = savescreenshot(box, out.filePath(QStringLiteral("installer-message.png"))) && ok;
    }
    return ok ? 0 : 1;
}
