#include "gateway/shellcore/removal.h"

#include "common/tokenproto.h"
#include "gateway/token/tokenlink.h"

#include <cstdint>

bool tokenanswers(tokenlink &token)
{
    std::uint16_t replylength = 0;
    return token.exchange(INS_PING, nullptr, replylength, nullptr, 0) == 0;
}

bool removalends(tokenlink &token, bool networkstopped)
{
    return !networkstopped && !tokenanswers(token);
}
