// The gateway's main window. It shows nothing of the gateway's state: it owns the tray icon
// and its menu, watches for smart-card readers and cards leaving, and is the parent of the
// proxy dialog. Shown minimised, it hides itself after half a second; finishing it (the
// "Выход" command, or the token gone) ends the program.
#pragma once

#include "gateway/shell/readerwatcher.h"

#include <QDialog>
#include <QPointer>

#include <atomic>
#include <memory>

class QAction;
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
    explicit CtokengateDlg(tokenlink &token, QWidget *parent = nullptr);
    ~CtokengateDlg() override;

    // Starts watching readers and cards; removals wait for the window's run to be handled.
    // Idempotent.
    void startwatching();

    // The window's run starts: the tray icon (where the desktop has a tray), the tooltip,
    // the reader watch, the window shown minimised and the timer that hides it.
    void begin();

    // The tooltip from the proxy of the last settings load.
    void updatetooltip();

    // The tray menu's three commands, in order: "Открыть", "Настройки прокси", "Выход".
    QMenu *traymenu() const { return menu; }
    QSystemTrayIcon *trayicon() const { return tray; }
    // The About entry of the window's own menu.
    QAction *aboutaction() const { return about; }

    // A reader or card has gone: asks the token whether it is still there (INS_PING) and,
    // when it does not answer 0, stops the network thread and finishes the window.
    void readerremoved();

    // "Выход", also taken for SIGTERM and SIGINT.
    void exitprogram();

    // Whether the window itself stopped the network thread (the token went away).
    bool stoppednetwork() const { return networkstopped; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void createactions();
    void createtrayicon();
    void openshortcut();
    void runproxysetup();
    void showabout();
    void queueremoval();

    std::unique_ptr<Ui::CtokengateDlg> ui;
    tokenlink &device;
    QSystemTrayIcon *tray = nullptr;
    QMenu *menu = nullptr;
    QAction *about = nullptr;
    QTimer *hidetimer = nullptr;
    QTimer *traywait = nullptr;
    QPointer<CProxySetupDlg> proxydialog;
    bool begun = false;
    bool networkstopped = false;
    std::atomic<bool> removalqueued{false};
    readerwatcher watcher;
};
