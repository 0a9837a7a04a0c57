// Form bodies and the business-system records inside them, as the token parses them from
// outside input.
#include "softtoken/store/bsrecord.h"
#include "softtoken/web/form.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string_view in(reinterpret_cast<const char *>(data), size);
    auto fields = parseform(in);
    if (fields.size() > 32)
        std::abort();
    for (const formfield &f : fields) {
        if (f.value.size() > in.size() || f.name.size() > in.size())
            std::abort();
        bsrecord r;
        if (parsebsrecord(f.value, r)) {
            // Formatting may change the text, but parsing it again must succeed and give an equal
            // record.
            bsrecord again;
            if (!parsebsrecord(formatbsrecord(r), again) || !(again == r))
                std::abort();
        }
    }
    std::string decoded;
    (void)percentdecode(in, decoded);
    // Decoding may shorten text, as when %41 becomes one byte, but not lengthen it. This holds for
    // refused input too, since the result is ignored.
    if (decoded.size() > in.size())
        std::abort();
    // Raw input reaches the record parser directly, without first having to form a valid field.
    bsrecord whole;
    (void)parsebsrecord(in, whole);
    (void)htmlescape(in);
    return 0;
}
