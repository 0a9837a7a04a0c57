// Both programs speak Russian; Qt's own texts (the standard buttons "OK", "Cancel", "Yes",
// "No", the menus Qt builds itself) must too, or a Russian box ends in English buttons.
#pragma once

// Installs the Russian translation of Qt's own texts that ships with the Qt in use (Debian:
// qt6-translations-l10n). Call once, after the application object exists. Returns false
// when it is not installed: the program then runs with Qt's English texts.
bool loadqtrussian();
