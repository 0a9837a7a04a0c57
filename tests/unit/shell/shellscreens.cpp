// Renders the shell's dialogs to PNG files for a person to look at (Russian text drawn,
// nothing clipped). Not a test: run it under Xvfb with the real platform, e.g.
//   xvfb-run -a shellscreens OUTDIR
#include "gateway/shell/aboutdlg.h"
#include "gateway/shell/proxysetupdlg.h"
#include "gateway/token/gatesettings.h"
#include "scriptedtoken.h"

#include <QApplication>
#include <QDir>
#include <QPixmap>

#include <cstdio>
#include <cstring>

namespace {

bool save(QWidget &widget, const QString &path)
{
    widget.show();
    for (int i = 0; i < 20; ++i)
        QApplication::processEvents();
    bool ok = widget.grab().save(path);
    std::printf("%s %s (%dx%d)\n", ok ? "wrote" : "FAILED", qPrintable(path), widget.width(),
                widget.height());
    return ok;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QDir out(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("."));
    out.mkpath(QStringLiteral("."));
    scriptedtoken token;
    bool ok = true;

    {
        CProxySetupDlg dialog(token);
        ok = save(dialog, out.filePath(QStringLiteral("proxy-off.png"))) && ok;
    }
    gatesettings s = initialgatesettings();
    std::strcpy(s.proxytext, "proxy.corp.example:3128");
    std::strcpy(s.proxycredentials, "ivanov:secret");
    writegatesettings(s);
    {
        CProxySetupDlg dialog(token);
        ok = save(dialog, out.filePath(QStringLiteral("proxy-on.png"))) && ok;
    }
    {
        CAboutDlg about;
        ok = save(about, out.filePath(QStringLiteral("about.png"))) && ok;
    }
    return ok ? 0 : 1;
}
