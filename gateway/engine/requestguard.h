// Keeps the web pages a browser opens from driving the token through the local port. Every
// request that reaches the gate leaves authenticated by the user's own certificate in the
// token, and the token's own web service takes its PIN and installs on it, so a request
// that another page made the browser send must get to neither.
//
// Two origins share the port. The gate and the auxiliary server are served on
// http://localhost:28016, where their pages (remote content) run; the token's pages are
// served on http://127.0.0.1:28016, which no remote page is ever served on. Origins differ
// by host, so a gate script is cross-origin to the token's pages and the browser itself
// keeps it from reading them; the checks below keep it from sending to them as well:
//
// - Host must name the gateway (DNS rebinding), and only once;
// - an Origin other than the one the request is addressed to is refused, whatever the
//   method (a WebSocket handshake carries Origin but no Fetch Metadata);
// - Sec-Fetch-Site must be same-origin or none, unless it is a top-level navigation (mode
//   navigate, destination document) with GET or HEAD: a link the user follows from
//   another page still opens the page. A page of another port of localhost is same-site
//   to the gate but not same-origin, and is refused like any other site;
// - the gate's routes under the token's origin are redirected to the gate's origin, so no
//   gate page ever runs there (the token's page links the business system as "/");
// - the token's routes under the gate's origin (the start page in the shortcut file names
//   localhost) are, for a browser, a redirect to the token's origin when navigated to, and
//   refused otherwise - except the logo, which the gateway's own error pages show there.
//   A client that sends neither Fetch Metadata nor Origin (the installer, which sends no
//   Host either; a command-line tool) is served as before.
//
// Nothing here ever produces Access-Control-Allow-* headers: a refused preflight is a 403.
//
// Building with REQUESTGUARD_OFF defined turns the cross-site and origin checks off (the
// Host checks stay). Only a test-only copy of the engine is built that way, to show that
// the browser tests would catch the attacks.
#pragma once

#include "gateway/http/httpheader.h"

#include <cstddef>
#include <string_view>

enum class guardverdict {
    SERVE,       // pass the request on along its route
    REFUSE,      // 403
    MALFORMED,   // 400: the Host field given twice
    TOKENORIGIN, // answer 307 to the same target on the token's origin
    GATEORIGIN,  // answer 307 to the same target on the gate's origin
};

// Judges a request by its method, its target, and the field table parserequesthead filled
// for its head, given whether its path routed it to the token's web service (localroute).
// Reads only the table (no field line is walked again) and changes nothing.
guardverdict guardrequest(std::string_view method, std::string_view target, const httpfields &fields,
                          bool localroute);

// The cross-site policy alone, for a request addressed to ownorigin ("http://" and the
// Host; empty when the request has no Host, so that any Origin is foreign): 0 when the
// request may be served and 403 when it is refused.
int crosssiterefusal(std::string_view method, const httpfields &fields, std::string_view ownorigin);
