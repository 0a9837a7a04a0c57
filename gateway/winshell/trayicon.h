// The gateway's icon in the notification area: added with its tooltip, the tooltip changed,
// added again when Explorer restarts (its "TaskbarCreated" broadcast), removed. Clicks come
// to the owner as TRAY_CALLBACK with the mouse message in lParam.
#pragma once

#include <windows.h>

#include <string>

inline constexpr UINT TRAY_CALLBACK = WM_APP + 450;
inline constexpr UINT TRAY_ICON_ID = 1;
// The tooltip's buffer: 127 characters and the terminator.
inline constexpr std::size_t TRAY_TIP_MAX = 127;

class trayicon {
public:
    trayicon() = default;
    ~trayicon() { remove(); }
    trayicon(const trayicon &) = delete;
    trayicon &operator=(const trayicon &) = delete;

    // Adds the icon for owner with tip; false when the shell refused (no tray yet: the
    // icon comes with the next TaskbarCreated).
    bool add(HWND owner, HICON icon, const std::u16string &tip);
    // Changes the tooltip (kept for a later re-add when the icon is not there now).
    bool settip(const std::u16string &tip);
    // The shell's balloon over the icon (warning style).
    bool balloon(const std::u16string &title, const std::u16string &text);
    // Explorer has restarted: the icon is added again with its last tooltip.
    bool readd();
    void remove();

    // What the tooltip says now: the last text given, cut to its buffer as the shell gets it.
    const std::u16string &tip() const { return tiptext; }
    bool shown() const { return added; }
    // Whether the shell ever took the icon (a test's question once the icon has gone).
    bool everadded() const { return taken; }

    // The message Explorer broadcasts when its task bar is (re)created.
    static UINT taskbarcreated();

private:
    NOTIFYICONDATAW record(UINT flags) const;

    HWND window = nullptr;
    HICON image = nullptr;
    std::u16string tiptext;
    bool added = false;
    bool taken = false;
};
