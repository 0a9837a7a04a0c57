#include "gateway/shellcore/proxystore.h"

#include "common/tokenproto.h"
#include "gateway/shellcore/proxyform.h"
#include "gateway/token/settingsblock.h"
#include "gateway/token/settingsloader.h"
#include "gateway/token/tokenlink.h"

#include <cstdint>

// The longest text the fields can make fits the block's one length byte.
static_assert(PROXY_FIELD_MAX + 1 + 5 + 1 + PROXY_CREDENTIALS_MAX <= PROXY_TEXT_MAX);

bool storeproxy(tokenlink &token, const proxyfields &fields, std::u16string &error)
{
    std::string text;
    error.clear();
    if (!makeproxytext(fields, text, error))
        return false;
    std::uint8_t block[PROXY_TEXT_MAX + 4];
    std::size_t length = makeproxyblock(text, block, sizeof block);
    if (length == 0)
        return false;
    // Whether the token took the block shows only in what the reload brings back.
    std::uint8_t reply[4];
    std::uint16_t replylength = sizeof reply;
    token.exchange(INS_SET_SETTINGS, reply, replylength, block, static_cast<std::uint16_t>(length));
    loadgatesettings(token, 1);
    return true;
}
