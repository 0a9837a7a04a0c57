// The static texts the results dialogs create over their templates.
#pragma once

#include <windows.h>

#include <string>

// A static control with text (Windows-1251) in area (the dialog's client pixels), in the dialog's font;
// align is SS_CENTER or SS_LEFT. Both wrap at word ends; what does not fit is not shown.
HWND createresulttext(HWND dialog, const RECT &area, DWORD align, const std::string &text);

// A rectangle given in dialog units, in dialog's client pixels: it follows the dialog's
// font and the display's scale as the template's own controls do.
RECT dialogarea(HWND dialog, int left, int top, int right, int bottom);
