#include "gateway/shell/tokengatedlg.h"

#include "common/codepage.h"
#include "common/tokenproto.h"
#include "gateway/engine/network.h"
#include "gateway/shell/aboutdlg.h"
#include "gateway/shell/appicon.h"
#include "gateway/shell/browser.h"
#include "gateway/shell/messagebox.h"
#include "gateway/shell/proxysetupdlg.h"
#include "gateway/shell/shortcutfile.h"
#include "gateway/shell/tooltip.h"
#include "gateway/token/gatesettings.h"
#include "gateway/token/tokenlink.h"
#include "ui_tokengatedlg.h"

#include <QEvent>
#include <QIcon>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QMetaObject>
#include <QSystemTrayIcon>
#include <QTimer>

namespace {

// The window stays on screen, minimised, this long before it hides for good.
constexpr int HIDE_AFTER_MS = 500;
// A session's autostart can run before its panel offers a tray; the icon comes when it does.
constexpr int TRAY_RETRY_MS = 5000;

} // namespace

CtokengateDlg::CtokengateDlg(tokenlink &token, QWidget *parent)
    : QDialog(parent), ui(std::make_unique<Ui::CtokengateDlg>()), device(token),
      watcher([this] { queueremoval(); })
{
    ui->setupUi(this);
    setWindowIcon(programicon());
    setWindowFlags(windowFlags() | Qt::WindowMinMaxButtonsHint);
    createactions();
    createtrayicon();

    hidetimer = new QTimer(this);
    hidetimer->setSingleShot(true);
    hidetimer->setInterval(HIDE_AFTER_MS);
    connect(hidetimer, &QTimer::timeout, this, &QWidget::hide);

    traywait = new QTimer(this);
    traywait->setInterval(TRAY_RETRY_MS);
    connect(traywait, &QTimer::timeout, this, [this] {
        if (QSystemTrayIcon::isSystemTrayAvailable()) {
            traywait->stop();
            tray->show();
        }
    });
}

CtokengateDlg::~CtokengateDlg()
{
    // No removal may be queued to a window that is going.
    watcher.stop();
}

void CtokengateDlg::createactions()
{
    // Qt offers no window-manager menu, so the About entry lives in the window's own menu
    // bar; the proxy dialog, the window a user actually sees, has a button for it too.
    auto *bar = new QMenuBar(this);
    QMenu *help = bar->addMenu(QStringLiteral("&Справка"));
    about = help->addAction(QStringLiteral("&About tokengate..."));
    connect(about, &QAction::triggered, this, &CtokengateDlg::showabout);
    layout()->setMenuBar(bar);
}

void CtokengateDlg::createtrayicon()
{
    menu = new QMenu(this);
    connect(menu->addAction(QStringLiteral("Открыть")), &QAction::triggered, this,
            &CtokengateDlg::openshortcut);
    connect(menu->addAction(QStringLiteral("Настройки прокси")), &QAction::triggered, this,
            &CtokengateDlg::runproxysetup);
    connect(menu->addAction(QStringLiteral("Выход")), &QAction::triggered, this,
            &CtokengateDlg::exitprogram);

    tray = new QSystemTrayIcon(programicon(), this);
    tray->setContextMenu(menu);
    tray->setToolTip(initialtooltip());
    connect(tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason why) {
        if (why == QSystemTrayIcon::DoubleClick)
            openshortcut();
    });
}

void CtokengateDlg::startwatching()
{
    watcher.start();
}

void CtokengateDlg::begin()
{
    // Without a tray (a bare window manager, no display) the gateway still serves; it then
    // ends by SIGTERM or when the token goes. On a display, a tray that comes later is used.
    if (QSystemTrayIcon::isSystemTrayAvailable())
        tray->show();
    else if (boxesvisible())
        traywait->start();
    updatetooltip();
    startwatching();
    showMinimized();
    begun = true;
    hidetimer->start();
}

void CtokengateDlg::updatetooltip()
{
    gatesettings settings;
    readgatesettings(settings);
    tray->setToolTip(formattooltip(settings.proxytext));
}

void CtokengateDlg::changeEvent(QEvent *event)
{
    QDialog::changeEvent(event);
    // Minimising hides the window at once; the initial minimised show does not count.
    if (begun && event->type() == QEvent::WindowStateChange && isMinimized())
        QTimer::singleShot(0, this, &QWidget::hide);
}

void CtokengateDlg::openshortcut()
{
    // Read again at each use, as the shortcut itself would be opened each time.
    std::string url = readstarturl(SHORTCUT_FILE);
    openinbrowser(findbrowser(), QString::fromStdU16String(ansitou16(url)));
}

void CtokengateDlg::runproxysetup()
{
    // The tray menu stays usable while the dialog runs: a second request raises it.
    if (proxydialog) {
        proxydialog->raise();
        proxydialog->activateWindow();
        return;
    }
    CProxySetupDlg dialog(device, this);
    proxydialog = &dialog;
    int result = dialog.exec();
    proxydialog = nullptr;
    if (result == QDialog::Accepted)
        updatetooltip();
}

void CtokengateDlg::showabout()
{
    CAboutDlg box(this);
    box.exec();
}

void CtokengateDlg::exitprogram()
{
    if (proxydialog)
        proxydialog->reject();
    done(QDialog::Accepted);
}

void CtokengateDlg::queueremoval()
{
    // Several events in a burst cost one presence check.
    if (removalqueued.exchange(true))
        return;
    QMetaObject::invokeMethod(
        this,
        [this] {
            removalqueued.store(false);
            readerremoved();
        },
        Qt::QueuedConnection);
}

void CtokengateDlg::readerremoved()
{
    if (networkstopped)
        return;
    std::uint16_t replylength = 0;
    if (device.exchange(INS_PING, nullptr, replylength, nullptr, 0) == 0)
        return; // another reader or card went away; the token is still there
    stopnetwork();
    networkstopped = true;
    exitprogram();
}
