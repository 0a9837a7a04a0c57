// The streamed upload body on arbitrary bytes: the verdict must not depend on how the
// bytes are split into pieces, and a body the whole-request framing also takes must come
// out with the same length, the same digest and the same end.
#include "softtoken/web/bodystream.h"
#include "softtoken/web/httpframe.h"

#include <openssl/evp.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

// What one run ended with, compared field by field between splits. Unless the body completes,
// consumed, length and digest keep their defaults.
struct verdict {
    framestatus status = framestatus::needmore;
    size_t consumed = 0;
    size_t length = 0;
    std::string digest;
    int errorstatus = 0;
};

// Feeds the body in pieces of at most step bytes until the stream completes, fails or the bytes
// run out. step must not be 0, or pos would stand still while the stream asks for more.
verdict run(std::string_view body, const httpbody &framing, size_t step)
{
    static bodystream stream;
    stream.begin(framing.chunked, framing.length);
    verdict v;
    size_t pos = 0;
    // The test comes last so that an empty body is still fed once and gets a verdict.
    do {
        const size_t n = body.size() - pos < step ? body.size() - pos : step;
        size_t used = 0;
        v.status = stream.feed(body.substr(pos, n), used, v.errorstatus);
        if (v.status == framestatus::complete) {
            if (used > n)
                std::abort();
            // used counts within the last piece only: with step 7 and an end after 10 bytes, pos
            // is 7, used is 3 and consumed is 10.
            v.consumed = pos + used;
            v.length = stream.length();
            v.digest = stream.sha256hex();
        }
        pos += n;
    } while (v.status == framestatus::needmore && pos < body.size());
    stream.reset();
    return v;
}

// Lowercase hex of a one-shot digest, computed apart from the stream's own so that the two can be
// compared as strings.
std::string hexsha(const std::string &s)
{
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (EVP_Digest(s.data(), s.size(), md, &len, EVP_sha256(), nullptr) != 1)
        std::abort();
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < len; ++i) {
        out.push_back(digits[md[i] >> 4]);
        out.push_back(digits[md[i] & 15]);
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string_view in(reinterpret_cast<const char *>(data), size);
    httprequest head;
    httpbody framing;
    if (framehead(in, head, framing) != framestatus::complete || framing.length > UPLOAD_MAX)
        return 0;
    std::string_view body = in.substr(framing.start);
    // One more than the body size gives a single piece, and keeps the step above 0 for an empty
    // body.
    const verdict whole = run(body, framing, body.size() + 1);
    for (size_t step : {size_t{1}, size_t{2}, size_t{7}, size_t{64}}) {
        const verdict v = run(body, framing, step);
        if (v.status != whole.status || v.consumed != whole.consumed || v.length != whole.length ||
            v.digest != whole.digest || v.errorstatus != whole.errorstatus)
            std::abort();
    }
    if (whole.status == framestatus::error && whole.errorstatus < 400)
        std::abort();
    // Longer bodies skip this comparison. framerequest counts from the start of the request and
    // run from the start of the body, hence framing.start in the sum.
    if (whole.status == framestatus::complete && whole.length <= HTTP_BODY_MAX) {
        httprequest req;
        if (framerequest(in, req) != framestatus::complete || req.consumed != framing.start + whole.consumed ||
            req.body.size() != whole.length || hexsha(req.body) != whole.digest)
            std::abort();
    }
    return 0;
}
