// The gateway's local port, which both programs and every text that names the local address
// take from here. The text form is a literal so it joins other literals at compile time
// ("localhost:" GATEWAY_PORT_TEXT); the number is read from it, so the two cannot differ.
#pragma once

#include <cstdint>

#define GATEWAY_PORT_TEXT "28016"

namespace gatewayportdetail {
constexpr uint16_t number(const char *text)
{
    uint32_t n = 0;
    for (; *text != 0; ++text)
        n = n * 10 + static_cast<uint32_t>(*text - '0');
    return static_cast<uint16_t>(n);
}
} // namespace gatewayportdetail

inline constexpr uint16_t GATEWAY_PORT = gatewayportdetail::number(GATEWAY_PORT_TEXT);
static_assert(GATEWAY_PORT == 28016);
