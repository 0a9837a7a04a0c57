// The gateway program: start-up in its fixed order, the run of the main window, the stop.
#pragma once

#include "gateway/shell/startoptions.h"
#include "gateway/token/tokendevice.h"

class CtokengateApp {
public:
    // Constructs the token device, which opens the PC/SC context.
    CtokengateApp();

    // Runs start-up and the main window on the user-interface thread; QApplication must
    // exist. Returns the exit code: 0 after a normal end (also when another gateway runs
    // or after the firmware-update switch), 1 when no token could be connected, 2 when
    // it cannot listen on its port (another program holds it).
    int run(startmode mode);

private:
    tokendevice token;
};

// "--help", "--version" and "--diagnose" write to standard output and end: they are not a
// start, so they need no display, no lock and no QApplication. Returns the exit code, or -1
// for a mode that is a start.
int runconsolemode(startmode mode);

// Unless QT_QPA_PLATFORM chooses: Qt's offscreen platform when there is no display at all
// (neither DISPLAY nor WAYLAND_DISPLAY), else the display's platform with offscreen as the
// fallback should it not answer. Call before QApplication.
void choosedisplayplatform();
