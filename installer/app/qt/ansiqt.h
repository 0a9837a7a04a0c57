// The installer holds every text as Windows-1251 bytes; Qt shows Unicode. These two are the
// only crossings, and they happen only at the window.
#pragma once

#include <QString>
#include <string>

QString widen(const std::string &ansi);
// Characters Windows-1251 lacks become "?".
std::string narrow(const QString &text);

// Registers the icon resource, which a static library would otherwise lose at link time.
// Safe to call more than once.
void loadinstallerresources();
