// OK in the proxy dialog: the fields checked, the proxy entry stored on the token through
// gateway/token/settingsblock (the one writer), and every setting reloaded from the token,
// so that what the dialog and the tooltip show next is what the token kept.
#pragma once

#include <string>

class tokenlink;
struct proxyfields;

// true when the entry was sent and the settings reloaded. false leaves the token untouched:
// error then names the bad field (the dialog stays open and says it), or is empty when the
// text cannot be made into a block at all.
bool storeproxy(tokenlink &token, const proxyfields &fields, std::u16string &error);
