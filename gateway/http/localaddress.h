// The names the browser reaches the gateway by. Requests must carry one of the two as Host
// (anything else is a page of another site aiming at the local port: DNS rebinding).
// They are two origins: the gate and the auxiliary server are served on the first, the
// token's web service on the second (see gateway/engine/requestguard.h). Responses of the
// remote servers are rewritten to the first form.
#pragma once

#include "common/gatewayport.h"

#include <string_view>

inline constexpr std::string_view LOCAL_ADDRESS = "localhost:" GATEWAY_PORT_TEXT;
inline constexpr std::string_view LOCAL_IP_ADDRESS = "127.0.0.1:" GATEWAY_PORT_TEXT;
inline constexpr std::string_view LOCAL_AUX_ADDRESS = "localhost:" GATEWAY_PORT_TEXT "/auxch";
inline constexpr std::string_view LOCAL_ORIGIN = "http://localhost:" GATEWAY_PORT_TEXT;
inline constexpr std::string_view LOCAL_AUX_ORIGIN = "http://localhost:" GATEWAY_PORT_TEXT "/auxch";
// The token's pages' own origin.
inline constexpr std::string_view TOKEN_ORIGIN = "http://127.0.0.1:" GATEWAY_PORT_TEXT;

// Whether a Host value names the gateway (any letter case, as host names compare).
bool islocalhost(std::string_view host);

// Whether a Host value names the token's origin.
bool istokenhost(std::string_view host);
