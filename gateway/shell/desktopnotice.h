// Tells the user something while no window of the gateway is on screen: the token went
// away and the gateway ends, or a "/silent" start (the autostart entry's) found no token.
// A message box would be wrong in both: one ends the program at once, the other promised
// no boxes. The desktop's own notification (org.freedesktop.Notifications on the session
// bus) says it; where there is none, the tray icon's balloon; the text always goes to
// standard error as well, for a start from a terminal or a session log.
#pragma once

class QString;
class QSystemTrayIcon;

enum class noticeway {
    DESKTOP, // the desktop's notification server took it
    TRAY,    // the tray icon shows it (the icon must stay a moment for it to be read)
    NONE,    // neither exists: standard error only
};

// Sends one notification: summary and body, with the program's icon. tray may be null. Waits
// for the notification server's answer (a few seconds at most), so the notification is out
// before the program ends.
noticeway notifydesktop(const QString &summary, const QString &body, QSystemTrayIcon *tray);

// The two notices, sent through notifydesktop.
noticeway notifytokenremoved(QSystemTrayIcon *tray);
noticeway notifynotokenatstart();
