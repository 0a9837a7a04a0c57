// The start page in the user's browser, for the start and for "Открыть".
#pragma once

#include <string>

// The program registered for http addresses (a path, Windows-1251), empty when none.
std::string findbrowser();

// Opens url with browser (or, with none, whatever the shell opens http addresses with);
// false when url is no openable web address or nothing started.
bool openinbrowser(const std::string &browser, const std::u16string &url);

// "Открыть": the start page looked for anew and opened; what went wrong, in Russian, or
// empty when it opened.
std::u16string openstartpage();
