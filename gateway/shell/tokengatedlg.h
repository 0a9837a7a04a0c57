// The gateway's main window. Where the desktop has a tray it shows nothing of the gateway's
// state: it owns the tray icon and its menu, watches for smart-card readers and cards
// leaving, and is the parent of the proxy dialog; shown minimised, it hides itself after
// half a second (on Wayland, where a window cannot start minimised, it is never shown).
// Where there is no tray (stock GNOME, a bare window manager) it stays on screen as a small
// control window with the tray menu's commands as buttons and the tooltip as its status;
// closing it minimises it, and a tray that appears later takes over. Finishing it ("Выход",
// or the token gone) ends the program.
#pragma once

#include "gateway/token/readerwatcher.h"
#include "gateway/shell/traydetect.h"
#include "gateway/shellcore/traymenu.h"

#include <QDialog>
#include <QPointer>

#include <atomic>
#include <functional>
#include <memory>

class QAction;
class QDBusServiceWatcher;
class QMenu;
class QSystemTrayIcon;
class QTimer;
class CProxySetupDlg;
class tokenlink;

namespace Ui {
class CtokengateDlg;
}

class CtokengateDlg : public QDialog {
    Q_OBJECT
public:
    // trayfinder tells what tray the desktop offers, traypossible whether one can still
    // come (else the control window waits for none); the program leaves them to traydetect.
    explicit CtokengateDlg(tokenlink &token, QWidget *parent = nullptr,
                           std::function<traykind()> trayfinder = findtray,
                           std::function<bool()> traypossible = traycancome);
    ~CtokengateDlg() override;

    // Starts watching readers and cards; removals wait for the window's run to be handled.
    // Idempotent.
    void startwatching();

    // The window's run starts: the tooltip, the reader watch, and either the tray icon with
    // the window hidden, or the control window while there is no tray.
    void begin();

    // The tooltip (and the control window's status) from the proxy of the last settings load.
    void updatetooltip();

    // The tray menu's three commands, in order: "Открыть", "Настройки прокси", "Выход".
    QMenu *traymenu() const { return menu; }
    // The tray icon, made only once the desktop offers a tray; null until then.
    QSystemTrayIcon *trayicon() const { return tray; }
    // The text the tooltip shows, kept also while there is no tray icon.
    QString statustext() const;
    // The control window's state lines (serving, token, start page) looked at anew: asked
    // when the control window comes up or is activated, never on a timer.
    void refreshstate();
    // The About entry of the window's own menu.
    QAction *aboutaction() const { return about; }

    // A reader or card has gone: asks the token whether it is still there (INS_PING) and,
    // when it does not answer 0, stops the network thread and finishes the window.
    void readerremoved();

    // "Выход", also taken for SIGTERM and SIGINT.
    void exitprogram();

    // Whether the window itself stopped the network thread (the token went away).
    bool stoppednetwork() const { return networkstopped; }

    // Escape and the window's close button put the window away instead of ending the
    // program: only "Выход" ends it.
    void reject() override;

protected:
    void changeEvent(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void createactions();
    void createtrayicon();
    void createcontrols();
    void showtray(traykind kind);
    void showcontrolwindow();
    void lookfortray();
    void watchtraygoing(traykind kind);
    void checktraystill();
    void traylost();
    void putaway();
    void openshortcut();
    void runcommand(traycommand command);
    void runproxysetup();
    void showabout();
    void queueremoval();

    std::unique_ptr<Ui::CtokengateDlg> ui;
    tokenlink &device;
    std::function<traykind()> findtraynow;
    std::function<bool()> traycanstillcome;
    QSystemTrayIcon *tray = nullptr;
    QMenu *menu = nullptr;
    QAction *about = nullptr;
    QTimer *hidetimer = nullptr;
    QTimer *traywait = nullptr;
    QDBusServiceWatcher *traybus = nullptr;
    QTimer *traycheck = nullptr;
    QDBusServiceWatcher *traygone = nullptr;
    QPointer<CProxySetupDlg> proxydialog;
    bool begun = false;
    bool statusnotifier = false;
    bool networkstopped = false;
    std::atomic<bool> removalqueued{false};
    readerwatcher watcher;
};
