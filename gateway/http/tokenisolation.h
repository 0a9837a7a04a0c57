// Head edits that keep the token's pages to themselves (the origins are set out in
// gateway/engine/requestguard.h).
#pragma once

#include "gateway/http/headedit.h"

// A request for a remote server: every Referer that points into "/lumekolocal" is removed.
// The token's pages carry the login identifier in their addresses, and the first request a
// browser sends to the gate after them would otherwise hand it over. False when an edit
// does not fit (it never grows the head, so only when head.failed was set).
bool droptokenreferer(headedit &head);

// A response of the token's web service: the browser is told never to show it in a frame
// (X-Frame-Options for older browsers, frame-ancestors for the rest), where the token has
// not said so itself - another page could otherwise lay its own content over the PIN form.
// False when the fields do not fit the buffer.
bool addframerefusal(headedit &head);
