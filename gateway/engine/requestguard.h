// Keeps the web pages a browser opens from driving the token through the local port. Every
// request that reaches the gate leaves authenticated by the user's own certificate in the
// token, so a request that another site made the browser send (an image, a no-cors fetch,
// an auto-submitted form, a frame) must not get that far. The policy is Fetch Metadata
// resource isolation with an Origin check for browsers that lack Fetch Metadata:
//
// - Sec-Fetch-Site other than same-origin, same-site or none is refused, unless it is a
//   top-level navigation (mode navigate, destination document) with GET or HEAD - a link
//   the user follows from another site still opens the page;
// - an Origin that is not the gateway's own ("http://localhost:28016" or
//   "http://127.0.0.1:28016") with any method but GET or HEAD is refused (a cross-site
//   POST, a CORS preflight);
// - a request whose Origin is the gateway's own passes (a page at 127.0.0.1:28016 calling
//   localhost:28016 is the user's own); one without these fields (the installer, curl, an
//   old browser's plain GET) passes as well.
//
// Nothing here ever produces Access-Control-Allow-* headers: a refused preflight is a 403.
//
// Building with REQUESTGUARD_OFF defined turns every check off. Only a test-only copy of
// the engine is built that way, to show that the browser tests would catch the attacks.
#pragma once

#include <cstddef>

// Looks at the request head data[0, headlen) (as framed by readrequesthead: a request line
// and its fields through the blank line). Returns 0 when the request may be served and
// 403 when it is refused. Reads nothing beyond headlen and changes nothing.
int crosssiterefusal(const char *data, std::size_t headlen);
