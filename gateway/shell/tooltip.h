// The tray icon's tooltip: the program and the HTTPS proxy in use.
#pragma once

class QString;

// The tooltip for the tray icon before the settings are known.
QString initialtooltip();

// "Corvalent TLS 1.1\n\nHTTPS прокси: " and the proxy's host and port (proxytext, Windows-1251),
// or "не используется" when it is empty. Credentials are never shown: the text stops at a
// ";" should one be there. A proxy text longer than 63 characters is cut to 62 and an
// ellipsis, so the cut is visible and the tooltip stays within its 127 characters.
QString formattooltip(const char *proxytext);
