#include "gateway/shell/tokengateapp.h"

#include "common/codepage.h"
#include "common/tokenproto.h"
#include "gateway/engine/network.h"
#include "gateway/engine/wiring.h"
#include "gateway/shell/browser.h"
#include "gateway/shell/instancelock.h"
#include "gateway/shell/messagebox.h"
#include "gateway/shell/quitsignals.h"
#include "gateway/shell/shellmessages.h"
#include "gateway/shell/shortcutfile.h"
#include "gateway/shell/tokengatedlg.h"
#include "gateway/token/settingsloader.h"

#include <QApplication>
#include <QThread>

#include <cstdio>
#include <cstdlib>

namespace {

// Before the start page opens the listener is given a moment to come up.
constexpr unsigned long PAGE_DELAY_MS = 1000;

bool hasvalue(const char *name)
{
    const char *value = std::getenv(name);
    return value != nullptr && *value != 0;
}

} // namespace

void choosedisplayplatform()
{
    if (hasvalue("QT_QPA_PLATFORM"))
        return;
    // A display that cannot be reached (a session that has ended, a private /tmp) falls back
    // to offscreen as well: the gateway goes on serving instead of aborting in Qt.
    if (hasvalue("WAYLAND_DISPLAY"))
        ::setenv("QT_QPA_PLATFORM", "wayland;xcb;offscreen", 1);
    else if (hasvalue("DISPLAY"))
        ::setenv("QT_QPA_PLATFORM", "xcb;offscreen", 1);
    else
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
}

CtokengateApp::CtokengateApp() = default;

int CtokengateApp::run(startmode mode)
{
    QApplication::setQuitOnLastWindowClosed(false);
    const bool silent = mode == START_SILENT;

    // The start page, and the browser only where there is a page to open.
    std::string url = readstarturl(SHORTCUT_FILE);
    QString starturl = QString::fromStdU16String(ansitou16(url));
    QString browser = url.empty() ? QString() : findbrowser();

    instancelock lock;
    lockresult locked = lock.acquire(lockdirectory());
    if (locked == LOCK_BUSY) {
        if (!silent && !browser.isEmpty() &&
            askyesno(nullptr, QStringLiteral("Приложение Lumeko-TLS уже запущено.\n"
                                             "Открыть страницу приложения в браузере ?")))
            openinbrowser(browser, starturl);
        return 0;
    }
    if (locked == LOCK_FAILED)
        std::fprintf(stderr, "tokengate: no single-instance lock (no private runtime "
                             "directory); starting without it\n");

    if (token.connecttoken() == 0) {
        if (!silent)
            shownotice(nullptr,
                       QStringLiteral("Ошибка! Не удается открыть Corvalent KARVEX Device."));
        return 1;
    }

    if (mode == START_FWUPDATE) {
        std::uint16_t none = 0;
        token.exchange(INS_FIRMWARE_UPDATE, nullptr, none, nullptr, 0);
        token.disconnect();
        return 0;
    }

    // "/silent" promises no box during start-up, the settings loader's included.
    shellmessages messages;
    messages.setquiet(silent);
    setusermessages(&messages);

    loadstartsettings(token);
    // A listener that cannot be set up (the port held by another program) shows nothing:
    // the program runs on and serves nothing.
    wirechannels(token);
    startnetwork(&token);

    CtokengateDlg window(token);
    // Watching starts before the page delay, so a token pulled meanwhile is not missed.
    window.startwatching();
    quitsignals quitting;
    QObject::connect(&quitting, &quitsignals::requested, &window, &CtokengateDlg::exitprogram);
    QObject::connect(&window, &QDialog::finished, qApp, [] { QCoreApplication::exit(0); });

    QThread::msleep(PAGE_DELAY_MS);
    if (!silent && !browser.isEmpty())
        openinbrowser(browser, starturl);
    messages.setquiet(false);

    window.begin();
    QApplication::exec();

    // Returns at once when the window already stopped it (the token went away).
    stopnetwork();
    setusermessages(nullptr);
    token.disconnect();
    return 0;
}
