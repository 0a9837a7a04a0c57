// Replies the gateway makes up itself when it refuses a request or cannot frame a response.
// Each closes the connection ("Connection: close") and carries a short plain-text body.
#pragma once

#include <string_view>

// The whole reply for 400, 403, 431 or 502; any other status gives the 502 reply.
std::string_view ownreplytext(int status);
