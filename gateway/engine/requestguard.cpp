#include "gateway/engine/requestguard.h"

#include "gateway/http/httpheader.h"
#include "gateway/http/localaddress.h"

namespace {

// The one address of the token's web service that the gate's origin still serves: the
// gateway's own error pages (sent on the gate's routes) show it as "/lumekolocal/logo.png".
constexpr std::string_view TOKEN_LOGO = "/lumekolocal/logo.png";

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

bool present(const char *data, std::size_t headlen, std::string_view name)
{
    httpfield f{};
    return findfield(data, headlen, name, 0, f);
}

// Values are lower-case tokens; anything else is not a value a browser sends and is
// treated as the worst case. "same-site" is not here: a page on another port of the same
// host is same-site (sites ignore ports), and so is another local user's server.
bool sitepasses(std::string_view site)
{
    return site == "same-origin" || site == "none";
}

// Methods are case-sensitive (RFC 9110 section 9.1): "get" is not GET.
bool safemethod(const char *data, std::size_t headlen)
{
    std::string_view head(data, headlen);
    std::string_view method = head.substr(0, head.find(' '));
    return method == "GET" || method == "HEAD";
}

// A navigation of the whole tab (a link, a typed address), as Fetch Metadata tells it.
bool toplevel(const char *data, std::size_t headlen)
{
    fieldscan mode = scan(data, headlen, "Sec-Fetch-Mode", [](std::string_view v) { return v == "navigate"; });
    fieldscan dest = scan(data, headlen, "Sec-Fetch-Dest", [](std::string_view v) { return v == "document"; });
    return mode.present && mode.allof && dest.present && dest.allof;
}

// Whether a browser sent the request: browsers that send Fetch Metadata send it on every
// request to a local address, and Origin on every request but a GET navigation or no-cors
// GET; the installer and command-line clients send neither.
[[maybe_unused]] bool frombrowser(const char *data, std::size_t headlen)
{
    return present(data, headlen, "Sec-Fetch-Site") || present(data, headlen, "Sec-Fetch-Mode") ||
           present(data, headlen, "Sec-Fetch-Dest") || present(data, headlen, "Origin");
}

} // namespace

int crosssiterefusal(const char *data, std::size_t headlen, std::string_view ownorigin)
{
    bool safe = safemethod(data, headlen);
    fieldscan origin = scan(data, headlen, "Origin", [ownorigin](std::string_view v) {
        return !ownorigin.empty() && equalnocase(v, ownorigin);
    });
    if (origin.present && !origin.allof)
        return 403; // another origin's fetch, form, preflight or WebSocket, or an opaque one
    fieldscan site = scan(data, headlen, "Sec-Fetch-Site", sitepasses);
    if (!site.present || site.allof)
        return 0;
    return toplevel(data, headlen) && safe ? 0 : 403;
}

guardverdict guardrequest(const char *data, std::size_t headlen, std::string_view target, bool localroute)
{
    httpfield host{};
    bool hashost = findfield(data, headlen, "Host", 0, host);
    if (hashost) {
        httpfield again{};
        if (findfield(data, headlen, "Host", host.lineend + 2, again))
            return guardverdict::MALFORMED; // RFC 9112 section 3.2
        if (!islocalhost(valueof(data, host)))
            return guardverdict::REFUSE;
    }
#ifdef REQUESTGUARD_OFF
    (void)target;
    (void)localroute;
    return guardverdict::SERVE;
#else
    bool tokenorigin = hashost && istokenhost(valueof(data, host));
    std::string_view own = !hashost ? std::string_view{} : tokenorigin ? TOKEN_ORIGIN : LOCAL_ORIGIN;
    if (crosssiterefusal(data, headlen, own) != 0)
        return guardverdict::REFUSE;
    bool path = !target.empty() && target.front() == '/';
    if (!localroute)
        return !tokenorigin ? guardverdict::SERVE : path ? guardverdict::GATEORIGIN : guardverdict::REFUSE;
    if (!hashost || tokenorigin || !frombrowser(data, headlen))
        return guardverdict::SERVE;
    // A browser on the gate's origin asking for the token's web service.
    bool safe = safemethod(data, headlen);
    if (safe && target == TOKEN_LOGO)
        return guardverdict::SERVE;
    return safe && toplevel(data, headlen) ? guardverdict::TOKENORIGIN : guardverdict::REFUSE;
#endif
}
