// The gateway program: start-up in its fixed order, the run of the main window, the stop.
#pragma once

#include "common/instancelock.h"
#include "gateway/shell/startoptions.h"
#include "gateway/token/tokendevice.h"

#include <QString>

#include <memory>

class QSocketNotifier;
class shellmessages;

class CtokengateApp {
public:
    // Constructs the token device, which opens the PC/SC context.
    CtokengateApp();
    ~CtokengateApp();

    // Runs start-up and the main window on the user-interface thread; QApplication must
    // exist. Returns the exit code: 0 after a normal end (also when another gateway runs
    // or after the firmware-update switch), 1 when no token could be connected, 2 when
    // it cannot listen on its port (another program holds it).
    int run(startmode mode);

private:
    // The steps of run, in their order. Each that can end the start says so by its result.
    void startqt();
    // The start page from the shortcut file, the browser to open it with, "/silent".
    void readstartpage(startmode mode);
    // false when another gateway of this user runs (after its question, unless silent).
    bool takeinstancelock();
    // false when no token could be connected (after the message or the notification).
    bool connecttoken();
    // "/fwupdate": the token to firmware-update mode, disconnected; the exit code.
    int updatefirmware();
    // The messages sink, the settings and the network thread; false when the port cannot
    // be listened on (after saying who holds it; the token is disconnected again).
    bool serve();
    // The main window until the user ends the program or the token goes away.
    void runmainwindow();
    void stop();
    // What the run took that must not outlive QApplication, and the lock.
    void release();

    tokendevice token;
    bool silent = false;
    QString starturl;
    QString browser;
    instancelock lock;
    std::unique_ptr<QSocketNotifier> starts;
    std::unique_ptr<shellmessages> messages;
};

// "--help", "--version" and "--diagnose" write to standard output and end: they are not a
// start, so they need no display, no lock and no QApplication. Returns the exit code, or -1
// for a mode that is a start.
int runconsolemode(startmode mode);

// Unless QT_QPA_PLATFORM chooses: Qt's offscreen platform when there is no display at all
// (neither DISPLAY nor WAYLAND_DISPLAY), else the display's platform with offscreen as the
// fallback should it not answer. Call before QApplication.
void choosedisplayplatform();
