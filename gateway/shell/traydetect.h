// Whether the desktop offers a notification area, asked without Qt's own check: Qt decides
// once per process whether to use a StatusNotifier host, at its first look, so asking it
// before a panel has started would keep the icon off a StatusNotifier tray that comes later.
#pragma once

#include <QString>

enum class traykind {
    NONE,           // no notification area (stock GNOME, a bare window manager, no display)
    XEMBED,         // an X11 system tray that embeds icon windows
    STATUSNOTIFIER, // a StatusNotifier host on the session bus (Plasma, AppIndicator)
};

// What the desktop offers now. A StatusNotifier host wins where both exist, as Qt prefers
// it too. Cheap enough to ask every few seconds while there is none.
traykind findtray();

// Whether a tray can still come: not without a display (offscreen), where waiting for one
// would only wake the program for nothing.
bool traycancome();

// The session bus service through which a StatusNotifier tray announces itself; empty
// where no tray can come or there is no session bus.
QString statusnotifierservice();
