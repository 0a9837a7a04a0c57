// Drives this process's own dialogs from a second thread as a user would, through the
// windows themselves: finds a dialog by its caption, reads control texts, presses buttons,
// reads the clipboard, saves a picture of a window. The dialogs run modally on the test's
// main thread; the driver only posts what could open another modal window, so it never
// waits on its own click.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace windowdriver {

// The next visible top-level dialog of this process with that caption that is not one of
// the windows already handed out; null after timeoutms.
HWND waitdialog(const std::wstring &caption, int timeoutms = 10000);
// Waits until window is gone (closed or destroyed); false after timeoutms.
bool waitgone(HWND window, int timeoutms = 10000);

std::wstring text(HWND window);
std::wstring itemtext(HWND dialog, int id);
// The texts of every child control, in creation order.
std::vector<std::wstring> childtexts(HWND dialog);
// The child control with that id and text (the result texts share one id).
HWND childwithtext(HWND dialog, const std::wstring &text);

// Presses the button with that id as a click would.
void click(HWND dialog, int id);
// The key as the user would type it into the dialog's focused control.
void key(HWND dialog, WORD virtualkey);
// A system-menu command, as choosing its item sends it.
void syscommand(HWND dialog, WPARAM command);

// The clipboard's Unicode text; empty when it has none.
std::wstring clipboardtext();
void emptyclipboard();

// Saves window, as the screen shows it, to <CERTINSTALLER_SCREENSHOTS>\<name>.bmp, when that
// variable is set.
void screenshot(HWND window, const wchar_t *name);

// UTF-8 of the test's literals as the windows hold them.
std::wstring W(const char *utf8);
// For test messages.
std::string utf8(const std::wstring &text);

} // namespace windowdriver
