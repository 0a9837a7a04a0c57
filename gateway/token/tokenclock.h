// The clock the gateway hands the token with every gate-settings request: seconds since
// 1970-01-01 UTC and the local offset from UTC in whole hours.
#pragma once

#include <cstdint>
#include <ctime>

inline constexpr int TOKEN_CLOCK_BYTES = 5;

// The local offset from UTC at time t, daylight time included, in whole hours truncated
// toward zero (+5:30 gives 5, -3:30 gives -3). Follows the process's time zone (TZ).
int utcoffsethours(time_t t);

// The 5 data bytes of INS_GET_GATE_SETTINGS for time t: the low 32 bits of t, little-endian,
// then the offset as a signed byte.
void tokenclock(time_t t, uint8_t out[TOKEN_CLOCK_BYTES]);
