// The names the browser reaches the gateway by. Requests must carry one of the two as Host
// (anything else is a page of another site aiming at the local port: DNS rebinding), and
// the gateway's own pages have one of the two origins. Responses are rewritten to the
// first form.
#pragma once

#include "common/gatewayport.h"

#include <string_view>

inline constexpr std::string_view LOCAL_ADDRESS = "localhost:" GATEWAY_PORT_TEXT;
inline constexpr std::string_view LOCAL_IP_ADDRESS = "127.0.0.1:" GATEWAY_PORT_TEXT;
inline constexpr std::string_view LOCAL_AUX_ADDRESS = "localhost:" GATEWAY_PORT_TEXT "/auxch";
inline constexpr std::string_view LOCAL_ORIGIN = "http://localhost:" GATEWAY_PORT_TEXT;
inline constexpr std::string_view LOCAL_IP_ORIGIN = "http://127.0.0.1:" GATEWAY_PORT_TEXT;
inline constexpr std::string_view LOCAL_AUX_ORIGIN = "http://localhost:" GATEWAY_PORT_TEXT "/auxch";

// Whether a Host value names the gateway (any letter case, as host names compare).
bool islocalhost(std::string_view host);

// Whether an Origin value is one of the gateway's own (a path after it makes it no origin).
bool islocalorigin(std::string_view origin);
