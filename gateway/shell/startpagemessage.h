// What "Открыть" tells the user when it has no page to open, instead of doing nothing.
#pragma once

#include <QString>

struct startpage;

// Why the start page cannot be opened (no shortcut found, no address in it, an address
// that is not a web page, no browser), in Russian; empty when it can be. url is the
// page's address as the browser would get it.
QString startpageproblem(const startpage &page, const QString &url, const QString &browser);

// The browser program was found but did not start.
QString browserfailed(const QString &browser);
