// A dialog made from a template in the program's resources: modal (the system's own loop
// runs it until end()) or modeless (the caller's loop passes its messages through
// ismessage()). A face derives from it and overrides the handlers it needs; the object
// must outlive its window, and at most one window is made per object at a time.
//
// Control texts go in and out as UTF-16. A number field is read as a framework's data
// exchange would: the whole text must be a number within its range, else the user is told,
// the field gets the focus with its text selected, and the caller stores nothing.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace win32ui {

class dialog {
public:
    explicit dialog(int templateid);
    virtual ~dialog();
    dialog(const dialog &) = delete;
    dialog &operator=(const dialog &) = delete;

    // Runs the dialog modally over parent (may be null) until end(); returns end's result,
    // or -1 when the window could not be made (no such template, say).
    INT_PTR runmodal(HWND parent);
    // Makes the dialog modeless; shown only when its template says so. Null on failure.
    HWND create(HWND parent);
    // Ends the modal run with result, or destroys the modeless window. Nothing without a
    // window.
    void end(INT_PTR result);
    // For a modeless dialog: true when msg was the dialog's (keyboard navigation included)
    // and must not be dispatched again.
    bool ismessage(MSG &msg);

    HWND handle() const { return window; }
    HWND item(int id) const;

    std::u16string text(int id) const;
    void settext(int id, std::u16string_view text);
    bool checked(int id) const;
    void setchecked(int id, bool on);
    void enable(int id, bool on);
    void focus(int id);

    // The field's text as a whole decimal number from low to high (blanks around it
    // allowed). On failure: message shown (through warn), the field focused with its text
    // selected, value untouched, false.
    bool readunsigned(int id, unsigned low, unsigned high, unsigned &value, std::u16string_view message);
    void setunsigned(int id, unsigned value);

protected:
    // WM_INITDIALOG: the controls exist. Return true to let the system give the first
    // control the focus, false when the handler set it.
    virtual bool oninit() { return true; }
    // WM_COMMAND from a control or a menu; true when handled. The default sends IDOK to
    // onok() and IDCANCEL (also Escape and the close box) to oncancel().
    virtual bool oncommand(int id, int code);
    virtual void onok() { end(IDOK); }
    virtual void oncancel() { end(IDCANCEL); }
    // Every other message; true when handled, result then being the message's answer.
    virtual bool onmessage(UINT message, WPARAM wparam, LPARAM lparam, LRESULT &result);
    // WM_DESTROY: the window and its controls still exist.
    virtual void ondestroy() {}
    // How a refused field is told to the user: a warning box over the dialog by default.
    virtual void warn(std::u16string_view text);

private:
    static INT_PTR CALLBACK procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
    INT_PTR dispatch(UINT message, WPARAM wparam, LPARAM lparam);

    int templ;
    HWND window = nullptr;
    bool modal = false;
};

// What a number field holds, as readunsigned judges it.
enum class numbercheck {
    OK,
    NOTNUMBER,  // empty, a sign, letters, or more than fits 32 bits
    OUTOFRANGE, // a number, but not from low to high
};
numbercheck parseunsigned(std::u16string_view text, unsigned low, unsigned high, unsigned &value);

} // namespace win32ui
