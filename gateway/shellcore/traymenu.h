// The tray icon's menu and clicks: which commands, in which order, under which names, and
// which click opens the start page. The face draws the menu from this table.
#pragma once

enum class traycommand {
    OPEN,  // the start page in the browser
    PROXY, // the proxy settings dialog
    EXIT,  // the program ends
};

struct traymenuitem {
    traycommand command;
    const char16_t *text;
};

inline constexpr traymenuitem TRAY_MENU[] = {
    {traycommand::OPEN, u"Открыть"},
    {traycommand::PROXY, u"Настройки прокси"},
    {traycommand::EXIT, u"Выход"},
};

enum class trayclick {
    SINGLE,      // one click (the primary button)
    DOUBLECLICK, // a double click (not DOUBLE: windows.h has a type of that name)
    OTHER,       // the context menu's button, the middle button
};

// Whether the click opens the start page. A StatusNotifier host reports a click as one
// activation and never as a double click; elsewhere the double click is the command.
bool clickopens(trayclick click, bool statusnotifier);
