// Where the start page comes from: the shortcut in the working directory (the token's
// drive, when the gateway was started from there), else the one at the root of a mounted
// removable medium, found as the installer finds it. A gateway started from the menu or at
// login runs in the home directory and finds the token's drive this way.
#pragma once

#include <string>
#include <string_view>

struct startpage {
    std::string shortcut; // the shortcut file used, empty when none was found
    std::string url;      // its address (Windows-1251), empty when none
};

// Looks anew at every call: a drive may be plugged in or out between two.
startpage findstartpage();

// Whether url may be handed to a browser: an http or https address without control
// characters. Anything else (an option-like "--flag", a file: or javascript: address) could
// make the browser do something other than open a page, and the address comes from a file
// on a removable drive.
bool isopenableurl(std::u16string_view url);
