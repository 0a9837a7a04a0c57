// The token's request framing on arbitrary bytes: it must never read out of bounds, and
// the verdict must not depend on how the bytes were split into pieces: every proper
// prefix of a complete request asks for more, and the whole gives the same request.
#include "softtoken/web/httpframe.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string_view in(reinterpret_cast<const char *>(data), size);
    httprequest whole;
    framestatus s = framerequest(in, whole);
    if (s == framestatus::complete) {
        if (whole.consumed == 0 || whole.consumed > size || whole.body.size() > HTTP_BODY_MAX)
            std::abort();
        // A few cut points rather than all of them keeps a run fast on large inputs.
        for (size_t cut = 0; cut < whole.consumed; cut += 1 + whole.consumed / 64) {
            httprequest part;
            if (framerequest(in.substr(0, cut), part) != framestatus::needmore)
                std::abort();
        }
        httprequest again;
        if (framerequest(in.substr(0, whole.consumed), again) != framestatus::complete || again.body != whole.body ||
            again.target != whole.target)
            std::abort();
    }
    if (s == framestatus::error && whole.errorstatus < 400)
        std::abort();
    return 0;
}
