// Renders the shell's dialogs to PNG files for a person to look at (Russian text drawn,
// nothing clipped). Not a test: run it under Xvfb with the real platform, e.g.
//   xvfb-run -a shellscreens OUTDIR
#include "common/qt/qtlanguage.h"
#include "gateway/shell/aboutdlg.h"
#include "gateway/shell/proxysetupdlg.h"
#include "gateway/shell/tokengatedlg.h"
#include "gateway/token/gatesettings.h"
#include "scriptedtoken.h"

#include "screenshot.h"

#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QMessageBox>
#include <QPixmap>

#include <cstdio>
#include <cstring>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    loadqtrussian(); // as the program does: Qt's own buttons in Russian
    QDir out(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("."));
    out.mkpath(QStringLiteral("."));
    scriptedtoken token;
    bool ok = true;

    {
        CProxySetupDlg dialog(token);
        ok = savescreenshot(dialog, out.filePath(QStringLiteral("proxy-off.png"))) && ok;
    }
    gatesettings s = initialgatesettings();
    std::strcpy(s.proxytext, "proxy.corp.example:3128");
    std::strcpy(s.proxycredentials, "ivanov:secret");
    writegatesettings(s);
    {
        CProxySetupDlg dialog(token);
        ok = savescreenshot(dialog, out.filePath(QStringLiteral("proxy-on.png"))) && ok;
    }
    {
        CAboutDlg about;
        ok = savescreenshot(about, out.filePath(QStringLiteral("about.png"))) && ok;
    }
    // The program's boxes as messagebox.cpp makes them.
    {
        QMessageBox box(QMessageBox::Question, QStringLiteral("tokengate"),
                        QStringLiteral("Приложение Lumeko-TLS уже запущено.\nОткрыть страницу приложения в браузере ?"),
                        QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::Yes);
        ok = savescreenshot(box, out.filePath(QStringLiteral("box-already-running.png"))) && ok;
    }
    {
        QMessageBox box(QMessageBox::Warning, QStringLiteral("tokengate"),
                        QStringLiteral("Ошибка! Не удается открыть Corvalent KARVEX Device."), QMessageBox::Ok);
        ok = savescreenshot(box, out.filePath(QStringLiteral("box-no-token.png"))) && ok;
    }
    // The control window of a desktop without a tray, and the menu the tray shows.
    {
        CtokengateDlg window(token, nullptr, [] { return traykind::NONE; }, [] { return false; });
        window.begin();
        ok = savescreenshot(window, out.filePath(QStringLiteral("control-window.png"))) && ok;
        QMenu *menu = window.traymenu();
        ok = savescreenshot(*menu, out.filePath(QStringLiteral("tray-menu.png"))) && ok;
    }
    return ok ? 0 : 1;
}
