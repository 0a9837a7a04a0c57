// Address rewriting of message heads, so that the remote applications work through the
// local address: requests leave with the names the gate and auxiliary applications know
// themselves by, responses come back pointing at "localhost:28016". Only the head is ever
// edited; buffered body bytes pass unchanged, and the framing read after the rewriting
// counts the edited head.
#pragma once

#include "gateway/http/headedit.h"
#include "gateway/http/localaddress.h"

// Where a request goes, chosen by its path: the token's own web service, the gate, or the
// auxiliary server.
enum class requestroute { LOCAL, GATE, AUX };

// The two remote names the rewriting uses (from the gate settings, at most 255 characters).
struct rewritenames {
    std::string_view localaddress;
    std::string_view auxlocaladdress;
};

// A request after routing: the Host of a gate or auxiliary request names the remote
// application; "localhost:28016/auxch", then "localhost:28016", are replaced in the head
// from the request line's version on (the request target is left as the browser sent it).
// Returns false (head unchanged from the failing edit on) when an edit does not fit.
bool rewriterequestaddresses(headedit &head, requestroute route, const rewritenames &names);

// A response before framing: the remote names (with a port, if one follows) become the
// local ones, cookie paths of the auxiliary application move under /auxch, and a relative
// Location becomes absolute on the local address. False when an edit does not fit.
bool rewriteresponseaddresses(headedit &head, requestroute route, const rewritenames &names);
