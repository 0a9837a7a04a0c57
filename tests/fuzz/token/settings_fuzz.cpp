// The settings walk over any bytes a token might return: no read outside the reply, every
// text stays terminated, and a block is taken whole or not at all.
#include "gateway/token/gatesettings.h"
#include "gateway/token/settingsblock.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

void checkterminated(const gatesettings &s)
{
    const char *texts[] = {s.gatehost, s.auxhost, s.localaddress, s.auxlocaladdress,
                           s.proxytext, s.proxycredentials, s.proxyauthheader};
    for (const char *t : texts)
        if (std::memchr(t, 0, SETTINGS_TEXT) == nullptr)
            std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // An exact-size copy at most as long as a reply: a sanitizer sees any read past it.
    const size_t n = size < 200 ? size : 200;
    std::vector<uint8_t> reply(data, data + n);
    const uint8_t *block = reply.empty() ? nullptr : reply.data();

    gatesettings s = initialgatesettings();
    const gatesettings before = s;
    if (!applygateblock(s, block, n) && std::memcmp(&s, &before, sizeof s) != 0)
        std::abort();
    checkterminated(s);
    char host[SETTINGS_TEXT];
    int port = 0;
    if (splitproxy(s.proxytext, host, sizeof host, port) && (port < 1 || port > 65535))
        std::abort();
    applyauxblock(s, block, n);
    checkterminated(s);
    // The proxy and address rules on the raw bytes as one value.
    setproxytext(s, block, n);
    setlocaladdress(s.localaddress, block, n);
    checkterminated(s);
    return 0;
}
