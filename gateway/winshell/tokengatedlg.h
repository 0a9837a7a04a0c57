// The gateway's main window (template IDD_TOKENGATE_DIALOG), run modally by the start until
// the program ends. It shows nothing of the gateway's state: it owns the tray icon and its
// menu (IDR_TRAYMENU), is told of smart-card readers leaving (the system's device
// notifications and the reader watcher), and is the owner of the proxy dialog. Shown
// minimised, it hides itself after half a second and is never shown again.
//
// Ending it ("Выход", closing it, or the token gone) returns from its modal run.
#pragma once

#include "common/win32ui/dialog.h"
#include "gateway/shellcore/traymenu.h"
#include "gateway/token/readerwatcher.h"
#include "gateway/winshell/trayicon.h"

#include <atomic>
#include <functional>

class CProxySetupDlg;
class tokenlink;

// Posted to the main window when the reader watcher reports a removal.
inline constexpr UINT WM_READERGONE = WM_APP + 451;
// The timer that hides the window, and after how long.
inline constexpr UINT_PTR HIDE_TIMER = 1234;
inline constexpr UINT HIDE_AFTER_MS = 500;

class CtokengateDlg final : public win32ui::dialog {
public:
    // stopserving stops the network thread when the token has gone. watchreaders starts
    // the PC/SC reader watcher besides the device notifications (a test host without
    // readers leaves it off).
    CtokengateDlg(tokenlink &token, std::function<void()> stopserving, bool watchreaders = true);
    ~CtokengateDlg() override;

    // Starts the reader watcher (when asked for); removals wait for the window. Idempotent.
    void startwatching();

    // The tooltip from the proxy of the last settings load.
    void updatetooltip();
    const trayicon &tray() const { return icon; }

    // A reader or card has gone: INS_PING decides, and a token that does not answer 0 stops
    // the network thread and ends the window.
    void readerremoved();
    bool stoppednetwork() const { return networkstopped; }

    // "Выход".
    void exitprogram();

private:
    bool oninit() override;
    bool oncommand(int id, int code) override;
    bool onmessage(UINT message, WPARAM wparam, LPARAM lparam, LRESULT &result) override;
    void ondestroy() override;

    void addaboutentry();
    void ontrayclick(UINT mouse);
    void showtraymenu();
    void runcommand(traycommand command);
    void openshortcut();
    void runproxysetup();
    void showabout();
    void queueremoval();

    tokenlink &device;
    std::function<void()> stopnetworkthread;
    bool watching;
    trayicon icon;
    HICON bigicon = nullptr;
    HICON smallicon = nullptr;
    HDEVNOTIFY readernotes = nullptr;
    CProxySetupDlg *proxydialog = nullptr;
    bool networkstopped = false;
    std::atomic<bool> removalqueued{false};
    std::atomic<HWND> removaltarget{nullptr};
    readerwatcher watcher;
    bool watcherstarted = false;
};
