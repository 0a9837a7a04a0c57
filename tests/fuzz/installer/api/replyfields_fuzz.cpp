// The reply readers on arbitrary replies: the token's web service is outside the system.
#include "installer/api/framing.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string_view reply(reinterpret_cast<const char *>(data), size);
    (void)returncode(reply);
    std::string value;
    for (const char *name : {"sid2", "devcfg", "serial", "rnginitdate", "buildid", "data"})
        if (replyfield(reply, name, value) && value.size() > size)
            __builtin_trap();
    // Arbitrary markers taken from the input itself.
    size_t cut = size > 0 ? data[0] % (size + 1) : 0;
    std::string_view start = reply.substr(0, cut / 2), end = reply.substr(cut / 2, cut - cut / 2);
    if (ExtractBetween(reply, start, end, value) && value.size() > size)
        __builtin_trap();
    return 0;
}
