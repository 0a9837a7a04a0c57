// A modal dialog from a template of the program's resources: one window procedure for all,
// handing each message to the object that DialogBoxParamW was given.
#pragma once

#include <windows.h>

#include <string>

class dialogbase {
public:
    virtual ~dialogbase() = default;
    dialogbase(const dialogbase &) = delete;
    dialogbase &operator=(const dialogbase &) = delete;

    // Shows the dialog and returns when it ends, with the value given to enddialog (-1 when
    // the template could not be loaded).
    INT_PTR domodal(HWND parent);
    HWND hwnd() const { return hwnd_; }

protected:
    explicit dialogbase(int templateid) : templateid_(templateid) {}

    // The window exists, its controls too. True gives the focus to the first control.
    virtual bool oninitdialog() { return true; }
    // A command from a control, a menu or the keyboard; false leaves it to the default
    // handling (Escape and the close button end the dialog with IDCANCEL).
    virtual bool oncommand(int id, int code, HWND control);
    // Any other message; true when handled, with result as the dialog procedure's answer.
    virtual bool onmessage(UINT message, WPARAM wparam, LPARAM lparam, INT_PTR &result);

    void enddialog(INT_PTR result);
    std::wstring itemtext(int id) const;
    void setitemtext(int id, const std::wstring &text);
    // A rectangle given in dialog units, in this dialog's client pixels: it follows the
    // dialog's font and the display's scale as the template's controls do.
    RECT dialogarea(int left, int top, int right, int bottom) const;

private:
    static INT_PTR CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

    int templateid_;
    HWND hwnd_ = nullptr;
};
