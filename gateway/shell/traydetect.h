// Whether the desktop offers a notification area, asked without Qt's own check: Qt decides
// once per process whether to use a StatusNotifier host, at its first look, so asking it
// before a panel has started would keep the icon off a StatusNotifier tray that comes later.
#pragma once

enum traykind {
    TRAY_NONE,            // no notification area (stock GNOME, a bare window manager, no display)
    TRAY_XEMBED,          // an X11 system tray that embeds icon windows
    TRAY_STATUSNOTIFIER,  // a StatusNotifier host on the session bus (Plasma, AppIndicator)
};

// What the desktop offers now. A StatusNotifier host wins where both exist, as Qt prefers
// it too. Cheap enough to poll every few seconds while there is none.
traykind findtray();
