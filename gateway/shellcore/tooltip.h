// The tray icon's tooltip: the program and the HTTPS proxy in use.
#pragma once

#include <string>

// The tooltip for the tray icon before the settings are known.
std::u16string initialtooltip();

// "Corvalent TLS 1.1\n\nHTTPS прокси: " and the proxy's host and port (proxytext, Windows-1251),
// or "не используется" when it is empty. Credentials are never shown: the text stops at a
// ";" should one be there. A proxy text longer than 63 characters is cut to 62 and an
// ellipsis, so the cut is visible and the tooltip stays within its 127 characters.
std::u16string formattooltip(const char *proxytext);
