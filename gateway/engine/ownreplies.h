// Replies the gateway makes up itself when it refuses a request or cannot frame a response.
// Each closes the connection ("Connection: close") and carries a short plain-text body.
#pragma once

#include <cstddef>
#include <string_view>

// The whole reply for 400, 403, 431 or 502; any other status gives the 502 reply.
std::string_view ownreplytext(int status);

// The redirect to the same target on another origin of the gateway ("307 Temporary
// Redirect", no body, the connection closed after it) written to out. Returns its length,
// or 0 when it does not fit cap.
std::size_t makeredirect(char *out, std::size_t cap, std::string_view origin, std::string_view target);
