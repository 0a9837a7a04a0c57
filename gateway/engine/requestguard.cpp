#include "gateway/engine/requestguard.h"

#include "gateway/http/httpheader.h"
#include "gateway/http/localaddress.h"

#include <string_view>

namespace {

struct fieldscan {
    bool present = false; // the field occurs at least once
    bool allof = true;    // every occurrence matched
};

std::string_view valueof(const char *data, const httpfield &f)
{
    return {data + f.valuepos, f.valueend - f.valuepos};
}

// Whether every occurrence of the field satisfies match. A field sent twice with different
// values is judged by the worst, so a duplicate cannot smuggle a passing value in.
template <typename match>
fieldscan scan(const char *data, std::size_t headlen, std::string_view name, match matches)
{
    fieldscan s;
    httpfield f{};
    for (std::size_t from = 0; findfield(data, headlen, name, from, f); from = f.lineend + 2) {
        s.present = true;
        s.allof = s.allof && matches(valueof(data, f));
    }
    return s;
}

// Values are lower-case tokens; anything else is not a value a browser sends and is
// treated as the worst case.
[[maybe_unused]] bool sitepasses(std::string_view site)
{
    return site == "same-origin" || site == "same-site" || site == "none";
}

} // namespace

int crosssiterefusal(const char *data, std::size_t headlen)
{
#ifdef REQUESTGUARD_OFF
    (void)data;
    (void)headlen;
    return 0;
#else
    std::string_view head(data, headlen);
    std::string_view method = head.substr(0, head.find(' '));
    // Methods are case-sensitive (RFC 9110 section 9.1): "get" is not GET.
    bool safe = method == "GET" || method == "HEAD";

    fieldscan origin = scan(data, headlen, "Origin", islocalorigin);
    if (origin.present && origin.allof)
        return 0;
    if (origin.present && !safe)
        return 403; // a cross-site form POST, fetch or CORS preflight from an older browser

    fieldscan site = scan(data, headlen, "Sec-Fetch-Site", sitepasses);
    if (!site.present || site.allof)
        return 0;
    fieldscan mode = scan(data, headlen, "Sec-Fetch-Mode", [](std::string_view v) { return v == "navigate"; });
    fieldscan dest = scan(data, headlen, "Sec-Fetch-Dest", [](std::string_view v) { return v == "document"; });
    bool toplevel = mode.present && mode.allof && dest.present && dest.allof;
    return toplevel && safe ? 0 : 403;
#endif
}
