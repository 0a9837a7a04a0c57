// What "Открыть" tells the user when it has no page to open, instead of doing nothing.
#pragma once

#include <string>

struct startpage;

// Why the start page cannot be opened (no shortcut found, no address in it, an address
// that is not a web page, no browser), in Russian; empty when it can be. url is the
// page's address as the browser would get it, browser the program found to open it (a
// path in the system's encoding, empty when none).
std::u16string startpageproblem(const startpage &page, const std::u16string &url,
                                const std::string &browser);

// The browser program was found but did not start.
std::u16string browserfailed(const std::string &browser);

// What "Открыть" does now: the page to open with browser, or why there is none.
struct openplan {
    std::u16string url;     // the start page's address, empty when none
    std::u16string problem; // empty when url can be opened
};

// Looks for the start page anew: the token's drive may have been plugged in since the last
// look, as the shortcut itself would be opened at each use.
openplan planopen(const std::string &browser);
