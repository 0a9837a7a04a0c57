#include "gateway/shell/tokengateapp.h"

#include "common/codepage.h"
#include "common/gatewayport.h"
#include "common/instancelock.h"
#include "common/portholder.h"
#include "common/qt/qtlanguage.h"
#include "common/tokenproto.h"
#include "gateway/engine/network.h"
#include "gateway/engine/wiring.h"
#include "gateway/shell/browser.h"
#include "gateway/shell/desktopnotice.h"
#include "gateway/shell/diagnose.h"
#include "gateway/shell/messagebox.h"
#include "gateway/shell/programinfo.h"
#include "gateway/shell/quitsignals.h"
#include "gateway/shell/shellmessages.h"
#include "gateway/shell/startpage.h"
#include "gateway/shell/tokengatedlg.h"

#include <QApplication>
#include <QSocketNotifier>
#include <QThread>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

// Before the start page opens the listener is given a moment to come up.
constexpr unsigned long PAGE_DELAY_MS = 1000;

bool hasvalue(const char *name)
{
    const char *value = std::getenv(name);
    return value != nullptr && *value != 0;
}

QString portheldmessage()
{
    portholder holder = findportholder(GATEWAY_PORT);
    QString what = holder.held
                       ? QStringLiteral("Порт %1:" GATEWAY_PORT_TEXT " %2.")
                             .arg(QString::fromLatin1(addresstext(holder.address)),
                                  QString::fromStdString(describeholder(holder)))
                       : QStringLiteral("Не удаётся принимать соединения на 127.0.0.1:" GATEWAY_PORT_TEXT
                                        " и [::1]:" GATEWAY_PORT_TEXT ".");
    return what + QStringLiteral("\nБраузер не сможет работать через шлюз, поэтому tokengate "
                                 "завершает работу.");
}

void writeout(const std::string &text)
{
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

} // namespace

int runconsolemode(startmode mode)
{
    switch (mode) {
    case startmode::HELP:
        writeout(helptext());
        return 0;
    case startmode::VERSION:
        writeout(versiontext());
        return 0;
    case startmode::DIAGNOSE:
        return rundiagnosis();
    default:
        return -1;
    }
}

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
CtokengateApp::~CtokengateApp() = default;

int CtokengateApp::run(startmode mode)
{
    // The start's Qt objects and the lock go with the run, before QApplication does,
    // whichever step ends it.
    struct atend {
        CtokengateApp &app;
        ~atend() { app.release(); }
    } releasing{*this};

    startqt();
    readstartpage(mode);
    if (!takeinstancelock())
        return 0;
    if (!connecttoken())
        return 1;
    if (mode == startmode::FWUPDATE)
        return updatefirmware();
    if (!serve())
        return 2;
    runmainwindow();
    stop();
    return 0;
}

void CtokengateApp::startqt()
{
    QApplication::setQuitOnLastWindowClosed(false);
    loadqtrussian();
    // Wayland compositors and StatusNotifier hosts find the icon and name by this.
    QGuiApplication::setDesktopFileName(QStringLiteral("tokengate"));
}

void CtokengateApp::readstartpage(startmode mode)
{
    silent = mode == startmode::SILENT;
    // The start page, and the browser only where there is a page to open.
    std::string url = findstartpage().url;
    starturl = QString::fromStdU16String(ansitou16(url));
    browser = url.empty() ? QString() : findbrowser();
}

bool CtokengateApp::takeinstancelock()
{
    lockresult locked = lock.acquire();
    if (locked == lockresult::BUSY) {
        if (!silent && !browser.isEmpty() &&
            askyesno(nullptr, QStringLiteral("Приложение Lumeko-TLS уже запущено.\n"
                                             "Открыть страницу приложения в браузере ?")))
            openinbrowser(browser, starturl);
        // A silent start asks nothing; a script that started it still learns why it ended.
        if (silent)
            std::fprintf(stderr, "tokengate: шлюз tokengate этого пользователя уже запущен; "
                                 "этот запуск завершается\n");
        return false;
    }
    if (locked == lockresult::FAILED)
        std::fprintf(stderr, "tokengate: no single-instance lock (its name is taken by another "
                             "user and there is no private directory); starting without it\n");
    // Second starts only connect to learn who holds the name; their connections are closed.
    if (lock.listener() >= 0) {
        starts = std::make_unique<QSocketNotifier>(lock.listener(), QSocketNotifier::Read);
        QObject::connect(starts.get(), &QSocketNotifier::activated, [this] { lock.drain(); });
    }
    return true;
}

bool CtokengateApp::connecttoken()
{
    if (token.connecttoken())
        return true;
    // "/silent" is the login's start: no box, but a login without the token must not
    // leave the user without a gateway and without a word.
    if (!silent)
        shownotice(nullptr, QStringLiteral("Ошибка! Не удается открыть Corvalent KARVEX Device."));
    else
        notifynotokenatstart();
    return false;
}

int CtokengateApp::updatefirmware()
{
    std::uint16_t none = 0;
    token.exchange(INS_FIRMWARE_UPDATE, nullptr, none, nullptr, 0);
    token.disconnect();
    return 0;
}

bool CtokengateApp::serve()
{
    // "/silent" promises no box during start-up, the settings loader's included.
    messages = std::make_unique<shellmessages>();
    messages->setquiet(silent);
    setusermessages(messages.get());
    if (startserving(token))
        return true;
    // A gateway that cannot listen serves nothing, and a tray icon would hide that: the
    // user is told who holds the port (even under "/silent", on standard error at least).
    QString message = portheldmessage();
    if (!silent)
        shownotice(nullptr, message);
    else
        std::fprintf(stderr, "tokengate: %s\n", message.toUtf8().constData());
    setusermessages(nullptr);
    token.disconnect();
    return false;
}

void CtokengateApp::runmainwindow()
{
    CtokengateDlg window(token);
    // Watching starts before the page delay, so a token pulled meanwhile is not missed.
    window.startwatching();
    quitsignals quitting;
    QObject::connect(&quitting, &quitsignals::requested, &window, &CtokengateDlg::exitprogram);
    QObject::connect(&window, &QDialog::finished, qApp, [] { QCoreApplication::exit(0); });

    QThread::msleep(PAGE_DELAY_MS);
    if (!silent && !browser.isEmpty())
        openinbrowser(browser, starturl);
    messages->setquiet(false);

    window.begin();
    QApplication::exec();
}

void CtokengateApp::stop()
{
    // Returns at once when the window already stopped it (the token went away).
    stopnetwork();
    setusermessages(nullptr);
    token.disconnect();
}

void CtokengateApp::release()
{
    starts.reset();
    messages.reset();
    lock.release();
}
