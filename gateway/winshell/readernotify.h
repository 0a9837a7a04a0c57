// The system's word that a smart-card reader went away: WM_DEVICECHANGE for the smart-card
// reader interface class, registered for a window. Immediate where the system sends it;
// the reader watcher (gateway/token/readerwatcher) covers what it does not (a card leaving
// a reader that stays, Wine, which sends none).
#pragma once

#include <windows.h>

// {50DD5230-BA8A-11D1-BF5D-0000F805F530}
extern const GUID SMARTCARD_READER_CLASS;

// Registers window for the class's arrivals and removals; null when refused.
HDEVNOTIFY watchreaderclass(HWND window);

// Whether a WM_DEVICECHANGE says that a device of the class has gone: the event is
// DBT_DEVICEREMOVECOMPLETE and lparam a device-interface broadcast of that class. Anything
// else (another class, another event, a broadcast too short to hold a class) is no.
bool isreaderremoval(WPARAM event, LPARAM lparam);
