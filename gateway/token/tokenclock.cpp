#include "gateway/token/tokenclock.h"

#include "common/sysclock.h"

int utcoffsethours(time_t t)
{
    // Whole minutes first, then hours, each truncated toward zero as C++ division does.
    return static_cast<int>(utcoffsetminutes(t) / 60);
}

void tokenclock(time_t t, uint8_t out[TOKEN_CLOCK_BYTES])
{
    const auto seconds = static_cast<uint32_t>(static_cast<uint64_t>(t));
    out[0] = static_cast<uint8_t>(seconds);
    out[1] = static_cast<uint8_t>(seconds >> 8);
    out[2] = static_cast<uint8_t>(seconds >> 16);
    out[3] = static_cast<uint8_t>(seconds >> 24);
    out[4] = static_cast<uint8_t>(static_cast<int8_t>(utcoffsethours(t)));
}
