// Deployment values: where the gateway connects before the token has told it anything.
// They are the only built-in addresses of the program; a token's settings replace them.
#pragma once

inline constexpr char DEFAULT_GATE_HOST[] = "gate.lumeko.test";
inline constexpr char DEFAULT_AUX_HOST[] = "aux.lumeko.test";
// 0.0.0.0: no built-in auxiliary address; the auxiliary channel then answers with its
// "no address" page until the token names the auxiliary server.
inline constexpr char DEFAULT_AUX_ADDRESS[] = "0.0.0.0";
