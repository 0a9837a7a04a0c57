// Message boxes of the gateway, with the program's name as caption. Where nobody can see a
// window (Qt's offscreen or minimal platform: no display) the text goes to standard error
// and the box takes its default answer, so the program never waits on an invisible window.
#pragma once

#include <functional>

class QString;
class QWidget;

// A modal box with an OK button.
void shownotice(QWidget *parent, const QString &text);

// A modal Yes/No question; Yes is the default button, as on the system the gateway was
// designed for. Returns true for Yes.
bool askyesno(QWidget *parent, const QString &text);

// Whether boxes can be seen: false on the offscreen and minimal platforms.
bool boxesvisible();

// Test hook, off by default: while set, every box is handed to it instead of being shown
// (text, whether it is a question) and its answer is taken. Reachable only by code linked
// into the program, never from outside it.
using boxanswerer = std::function<bool(const QString &text, bool question)>;
void setboxanswerer(boxanswerer answerer);
