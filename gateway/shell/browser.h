// The user's default web browser (the platform layer finds it and starts it: common/process.h)
// and which addresses may be handed to it.
#pragma once

class QString;

// The program to start, or an empty text when none is found.
QString findbrowser();

// Whether url may be handed to a browser: an http or https address without control
// characters. Anything else (an option-like "--flag", a file: or javascript: address) could
// make the browser do something other than open a page, and the address comes from a file
// on a removable drive.
bool isopenableurl(const QString &url);

// Starts program (a path, as findbrowser gives it) with url as its only argument, detached:
// no zombie, no descriptor beyond the standard three, default signal dispositions. Returns
// false when the program is empty, the address is not openable or the start failed;
// callers do not report it.
bool openinbrowser(const QString &program, const QString &url);
