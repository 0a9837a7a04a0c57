#include "gateway/shell/tokengatedlg.h"

#include "gateway/engine/network.h"
#include "gateway/shell/aboutdlg.h"
#include "gateway/shell/appicon.h"
#include "gateway/shell/browser.h"
#include "gateway/shell/desktopnotice.h"
#include "gateway/shell/messagebox.h"
#include "gateway/shell/proxysetupdlg.h"
#include "gateway/shellcore/controlstate.h"
#include "gateway/shellcore/removal.h"
#include "gateway/shellcore/startpagemessage.h"
#include "gateway/shellcore/tooltip.h"
#include "gateway/shellcore/traymenu.h"
#include "gateway/token/gatesettings.h"
#include "gateway/token/tokenlink.h"
#include "ui_tokengatedlg.h"

#include <QCloseEvent>
#include <QDBusConnection>
#include <QDBusServiceWatcher>
#include <QEvent>
#include <QGuiApplication>
#include <QIcon>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QMetaObject>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTimer>

namespace {

// The window stays on screen, minimised, this long before it hides for good.
constexpr int HIDE_AFTER_MS = 500;
// A session's autostart can run before its panel offers a tray; the icon comes when it does.
// A StatusNotifier watcher says so on the bus; an XEmbed tray, or a host that registers after
// its watcher, is found by asking again this often while there is no tray.
constexpr int TRAY_RETRY_MS = 2000;

// How long the tray's own balloon stays readable before the icon goes with the program.
constexpr int BALLOON_READ_MS = 6000;

// A watcher of the StatusNotifier service coming or going; null where no session bus can say.
QDBusServiceWatcher *watchstatusnotifier(QObject *parent, QDBusServiceWatcher::WatchMode mode)
{
    QString service = statusnotifierservice();
    if (service.isEmpty())
        return nullptr;
    return new QDBusServiceWatcher(service, QDBusConnection::sessionBus(), mode, parent);
}

bool onwayland()
{
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

} // namespace

CtokengateDlg::CtokengateDlg(tokenlink &token, QWidget *parent,
                             std::function<traykind()> trayfinder,
                             std::function<bool()> traypossible)
    : QDialog(parent), ui(std::make_unique<Ui::CtokengateDlg>()), device(token),
      findtraynow(std::move(trayfinder)), traycanstillcome(std::move(traypossible)),
      watcher([this] { queueremoval(); })
{
    ui->setupUi(this);
    setWindowIcon(programicon());
    setWindowFlags(windowFlags() | Qt::WindowMinMaxButtonsHint);
    createactions();
    createtrayicon();
    createcontrols();

    hidetimer = new QTimer(this);
    hidetimer->setSingleShot(true);
    hidetimer->setInterval(HIDE_AFTER_MS);
    connect(hidetimer, &QTimer::timeout, this, &QWidget::hide);

    traywait = new QTimer(this);
    traywait->setInterval(TRAY_RETRY_MS);
    connect(traywait, &QTimer::timeout, this, &CtokengateDlg::lookfortray);

    traycheck = new QTimer(this);
    traycheck->setInterval(TRAY_RETRY_MS);
    connect(traycheck, &QTimer::timeout, this, &CtokengateDlg::checktraystill);
}

CtokengateDlg::~CtokengateDlg()
{
    // No removal may be queued to a window that is going.
    watcher.stop();
}

void CtokengateDlg::createactions()
{
    // Qt offers no window-manager menu, so the About entry lives in the window's own menu
    // bar; the proxy dialog and the control window have a button for it too.
    auto *bar = new QMenuBar(this);
    QMenu *help = bar->addMenu(QStringLiteral("&Справка"));
    about = help->addAction(QStringLiteral("&About tokengate..."));
    connect(about, &QAction::triggered, this, &CtokengateDlg::showabout);
    layout()->setMenuBar(bar);
}

void CtokengateDlg::createtrayicon()
{
    // The icon itself waits for a tray (showtray): making it asks Qt which kind of tray to
    // serve, and Qt keeps its first answer.
    menu = new QMenu(this);
    for (const traymenuitem &item : TRAY_MENU)
        connect(menu->addAction(QString::fromUtf16(item.text)), &QAction::triggered, this,
                [this, command = item.command] { runcommand(command); });
}

void CtokengateDlg::createcontrols()
{
    ui->status->setText(statustext());
    connect(ui->openButton, &QPushButton::clicked, this, &CtokengateDlg::openshortcut);
    connect(ui->proxyButton, &QPushButton::clicked, this, &CtokengateDlg::runproxysetup);
    connect(ui->aboutButton, &QPushButton::clicked, this, &CtokengateDlg::showabout);
    connect(ui->exitButton, &QPushButton::clicked, this, &CtokengateDlg::exitprogram);
}

void CtokengateDlg::startwatching()
{
    watcher.start();
}

void CtokengateDlg::begin()
{
    updatetooltip();
    startwatching();
    begun = true;
    traykind kind = findtraynow();
    if (kind == traykind::NONE) {
        showcontrolwindow();
        return;
    }
    showtray(kind);
    // Wayland has no minimised start: a shown window would flash empty on the screen.
    if (!onwayland()) {
        showMinimized();
        hidetimer->start();
    }
}

void CtokengateDlg::showtray(traykind kind)
{
    if (tray == nullptr) {
        tray = new QSystemTrayIcon(programicon(), this);
        tray->setContextMenu(menu);
        connect(tray, &QSystemTrayIcon::activated, this,
                [this](QSystemTrayIcon::ActivationReason why) {
                    trayclick click = why == QSystemTrayIcon::DoubleClick ? trayclick::DOUBLECLICK
                                      : why == QSystemTrayIcon::Trigger   ? trayclick::SINGLE
                                                                          : trayclick::OTHER;
                    if (clickopens(click, statusnotifier))
                        openshortcut();
                });
    }
    statusnotifier = kind == traykind::STATUSNOTIFIER;
    tray->setToolTip(statustext());
    tray->show();
    watchtraygoing(kind);
}

void CtokengateDlg::watchtraygoing(traykind kind)
{
    // A panel restart takes the tray away while the program runs; the commands must not go
    // with it. A StatusNotifier watcher leaving the bus says so; an XEmbed tray is asked
    // after, as it is looked for.
    if (kind == traykind::STATUSNOTIFIER) {
        if (traygone == nullptr &&
            (traygone = watchstatusnotifier(this, QDBusServiceWatcher::WatchForUnregistration)))
            connect(traygone, &QDBusServiceWatcher::serviceUnregistered, this,
                    &CtokengateDlg::traylost);
        return;
    }
    if (traycanstillcome())
        traycheck->start();
}

void CtokengateDlg::checktraystill()
{
    if (findtraynow() == traykind::NONE)
        traylost();
}

void CtokengateDlg::traylost()
{
    traycheck->stop();
    if (traygone != nullptr)
        traygone->deleteLater(); // it may be what called
    traygone = nullptr;
    if (tray == nullptr || !tray->isVisible())
        return;
    tray->hide();
    // The window comes back as the control window and waits for a tray as at start.
    showcontrolwindow();
}

void CtokengateDlg::showcontrolwindow()
{
    refreshstate();
    showNormal();
    raise();
    // Without a display no tray can come: nothing to wait for, nothing to wake the program.
    if (!traycanstillcome())
        return;
    traywait->start();
    if (traybus == nullptr &&
        (traybus = watchstatusnotifier(this, QDBusServiceWatcher::WatchForRegistration)))
        connect(traybus, &QDBusServiceWatcher::serviceRegistered, this, &CtokengateDlg::lookfortray);
}

void CtokengateDlg::lookfortray()
{
    if (tray != nullptr && tray->isVisible())
        return;
    traykind kind = findtraynow();
    if (kind == traykind::NONE)
        return;
    traywait->stop();
    if (traybus != nullptr)
        traybus->deleteLater(); // it may be what called
    traybus = nullptr;
    showtray(kind);
    hide();
}

QString CtokengateDlg::statustext() const
{
    return ui->status->text().isEmpty() ? QString::fromStdU16String(initialtooltip())
                                        : ui->status->text();
}

void CtokengateDlg::updatetooltip()
{
    gatesettings settings;
    readgatesettings(settings);
    QString text = QString::fromStdU16String(formattooltip(settings.proxytext));
    ui->status->setText(text);
    if (tray != nullptr)
        tray->setToolTip(text);
}

void CtokengateDlg::putaway()
{
    if (tray != nullptr && tray->isVisible())
        hide();
    else
        showMinimized();
}

void CtokengateDlg::reject()
{
    putaway();
}

void CtokengateDlg::closeEvent(QCloseEvent *event)
{
    event->ignore();
    putaway();
}

void CtokengateDlg::changeEvent(QEvent *event)
{
    QDialog::changeEvent(event);
    // The control window's state is looked at when the user turns to it.
    if (begun && event->type() == QEvent::ActivationChange && isActiveWindow() &&
        (tray == nullptr || !tray->isVisible()))
        refreshstate();
    // With a tray, minimising hides the window at once; the initial minimised show does not
    // count. Without one the minimised window is the only way back to the commands.
    if (begun && tray != nullptr && tray->isVisible() && event->type() == QEvent::WindowStateChange &&
        isMinimized())
        QTimer::singleShot(0, this, &QWidget::hide);
}

void CtokengateDlg::refreshstate()
{
    controlstate state;
    state.serving = !networkstopped && networkport() > 0;
    state.tokenanswers = !networkstopped && tokenanswers(device);
    openplan plan = planopen(findbrowser());
    state.pageproblem = plan.problem;
    if (plan.problem.empty())
        state.page = plan.url;
    ui->state->setText(QString::fromStdU16String(formatcontrolstate(state)));
}

void CtokengateDlg::openshortcut()
{
    std::string browser = findbrowser();
    openplan plan = planopen(browser);
    if (plan.problem.empty() && !openinbrowser(browser, plan.url))
        plan.problem = browserfailed(browser);
    if (!plan.problem.empty())
        shownotice(isVisible() ? this : nullptr, QString::fromStdU16String(plan.problem));
}

void CtokengateDlg::runcommand(traycommand command)
{
    switch (command) {
    case traycommand::OPEN:
        openshortcut();
        break;
    case traycommand::PROXY:
        runproxysetup();
        break;
    case traycommand::EXIT:
        exitprogram();
        break;
    }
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
    if (result == QDialog::Accepted) {
        updatetooltip();
        if (isVisible())
            refreshstate();
    }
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
    if (!removalends(device, networkstopped))
        return; // another reader or card went away, or the token has already been let go
    stopnetwork();
    networkstopped = true;
    // The icon or window is about to vanish: the user is told why, and what to do. A
    // balloon of the tray's own needs the icon a little longer to be read.
    if (notifytokenremoved(tray) == noticeway::TRAY) {
        QTimer::singleShot(BALLOON_READ_MS, this, &CtokengateDlg::exitprogram);
        return;
    }
    exitprogram();
}
