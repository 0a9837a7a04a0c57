#include "gateway/shell/tokengateapp.h"

#include "common/instancelock.h"
#include "common/qt/qtlanguage.h"
#include "gateway/engine/network.h"
#include "gateway/engine/wiring.h"
#include "gateway/shell/browser.h"
#include "gateway/shell/desktopnotice.h"
#include "gateway/shell/diagnose.h"
#include "gateway/shell/messagebox.h"
#include "gateway/shell/programinfo.h"
#include "gateway/shell/quitsignals.h"
#include "gateway/shell/shellmessages.h"
#include "gateway/shell/tokengatedlg.h"

#include <QApplication>
#include <QSocketNotifier>
#include <QThread>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

bool hasvalue(const char *name)
{
    const char *value = std::getenv(name);
    return value != nullptr && *value != 0;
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
    return runstart(*this, mode);
}

void CtokengateApp::prepare()
{
    QApplication::setQuitOnLastWindowClosed(false);
    loadqtrussian();
    // Wayland compositors and StatusNotifier hosts find the icon and name by this.
    QGuiApplication::setDesktopFileName(QStringLiteral("tokengate"));
}

std::string CtokengateApp::findbrowser()
{
    return ::findbrowser();
}

lockresult CtokengateApp::takelock()
{
    lockresult locked = lock.acquire();
    // Second starts only connect to learn who holds the name; their connections are closed.
    if (locked != lockresult::BUSY && lock.listener() >= 0) {
        starts = std::make_unique<QSocketNotifier>(lock.listener(), QSocketNotifier::Read);
        QObject::connect(starts.get(), &QSocketNotifier::activated, [this] { lock.drain(); });
    }
    return locked;
}

bool CtokengateApp::ask(const std::u16string &question)
{
    return askyesno(nullptr, QString::fromStdU16String(question));
}

void CtokengateApp::notice(const std::u16string &text)
{
    shownotice(nullptr, QString::fromStdU16String(text));
}

void CtokengateApp::notifynotoken()
{
    notifynotokenatstart();
}

void CtokengateApp::printerror(const std::string &line)
{
    std::fputs(line.c_str(), stderr);
}

bool CtokengateApp::openpage(const std::string &browser, const std::u16string &url)
{
    return openinbrowser(browser, url);
}

bool CtokengateApp::connecttoken()
{
    return device.connecttoken();
}

tokenlink &CtokengateApp::token()
{
    return device;
}

void CtokengateApp::disconnecttoken()
{
    device.disconnect();
}

void CtokengateApp::setmessages(messagesink sink)
{
    if (sink == messagesink::NONE) {
        setusermessages(nullptr);
        return;
    }
    if (!messages) {
        messages = std::make_unique<shellmessages>();
        setusermessages(messages.get());
    }
    messages->setquiet(sink == messagesink::QUIET);
}

bool CtokengateApp::startserving()
{
    return ::startserving(device);
}

void CtokengateApp::stopserving()
{
    stopnetwork();
}

void CtokengateApp::openwindow()
{
    window = std::make_unique<CtokengateDlg>(device);
    window->startwatching();
    // The system's quit requests are taken from here on, as "Выход".
    quitting = std::make_unique<quitsignals>();
    QObject::connect(quitting.get(), &quitsignals::requested, window.get(), &CtokengateDlg::exitprogram);
    QObject::connect(window.get(), &QDialog::finished, qApp, [] { QCoreApplication::exit(0); });
}

void CtokengateApp::pause(unsigned milliseconds)
{
    QThread::msleep(milliseconds);
}

void CtokengateApp::runwindow()
{
    window->begin();
    QApplication::exec();
    // The window (and its reader watch) goes before the network thread is stopped.
    quitting.reset();
    window.reset();
}

void CtokengateApp::release()
{
    quitting.reset();
    window.reset();
    starts.reset();
    messages.reset();
    lock.release();
}
