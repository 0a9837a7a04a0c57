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

// Whether every occurrence of the field satisfies match. A field sent twice with different
// values is judged by the worst, so a duplicate cannot smuggle a passing value in.
template <typename match> fieldscan scan(const httpfields &fields, std::string_view name, match matches)
{
    fieldscan s;
    for (std::size_t i = fields.find(name); i < fields.count; i = fields.find(name, i + 1)) {
        s.present = true;
        s.allof = s.allof && matches(fields.at[i].value);
    }
    return s;
}

// Values are lower-case tokens; anything else is not a value a browser sends and is
// treated as the worst case. "same-site" is not here: a page on another port of the same
// host is same-site (sites ignore ports), and so is another local user's server.
bool sitepasses(std::string_view site)
{
    return site == "same-origin" || site == "none";
}

// Methods are case-sensitive (RFC 9110 section 9.1): "get" is not GET.
bool safemethod(std::string_view method)
{
    return method == "GET" || method == "HEAD";
}

// A navigation of the whole tab (a link, a typed address), as Fetch Metadata tells it.
bool toplevel(const httpfields &fields)
{
    fieldscan mode = scan(fields, "Sec-Fetch-Mode", [](std::string_view v) { return v == "navigate"; });
    fieldscan dest = scan(fields, "Sec-Fetch-Dest", [](std::string_view v) { return v == "document"; });
    return mode.present && mode.allof && dest.present && dest.allof;
}

// Whether a browser sent the request: browsers that send Fetch Metadata send it on every
// request to a local address, and Origin on every request but a GET navigation or no-cors
// GET; the installer and command-line clients send neither.
[[maybe_unused]] bool frombrowser(const httpfields &fields)
{
    return fields.has("Sec-Fetch-Site") || fields.has("Sec-Fetch-Mode") || fields.has("Sec-Fetch-Dest") ||
           fields.has("Origin");
}

} // namespace

int crosssiterefusal(std::string_view method, const httpfields &fields, std::string_view ownorigin)
{
    bool safe = safemethod(method);
    fieldscan origin = scan(fields, "Origin", [ownorigin](std::string_view v) {
        return !ownorigin.empty() && equalnocase(v, ownorigin);
    });
    if (origin.present && !origin.allof)
        return 403; // another origin's fetch, form, preflight or WebSocket, or an opaque one
    fieldscan site = scan(fields, "Sec-Fetch-Site", sitepasses);
    if (!site.present || site.allof)
        return 0;
    return toplevel(fields) && safe ? 0 : 403;
}

guardverdict guardrequest(std::string_view method, std::string_view target, const httpfields &fields,
                          bool localroute)
{
    std::size_t hostat = fields.find("Host");
    bool hashost = hostat < fields.count;
    std::string_view host = hashost ? fields.at[hostat].value : std::string_view{};
    if (hashost) {
        if (fields.find("Host", hostat + 1) < fields.count)
            return guardverdict::MALFORMED; // RFC 9112 section 3.2
        if (!islocalhost(host))
            return guardverdict::REFUSE;
    }
#ifdef REQUESTGUARD_OFF
    (void)method;
    (void)target;
    (void)localroute;
    return guardverdict::SERVE;
#else
    bool tokenorigin = hashost && istokenhost(host);
    std::string_view own = !hashost ? std::string_view{} : tokenorigin ? TOKEN_ORIGIN : LOCAL_ORIGIN;
    if (crosssiterefusal(method, fields, own) != 0)
        return guardverdict::REFUSE;
    bool path = !target.empty() && target.front() == '/';
    if (!localroute)
        return !tokenorigin ? guardverdict::SERVE : path ? guardverdict::GATEORIGIN : guardverdict::REFUSE;
    if (!hashost || tokenorigin || !frombrowser(fields))
        return guardverdict::SERVE;
    // A browser on the gate's origin asking for the token's web service.
    bool safe = safemethod(method);
    if (safe && target == TOKEN_LOGO)
        return guardverdict::SERVE;
    return safe && toplevel(fields) ? guardverdict::TOKENORIGIN : guardverdict::REFUSE;
#endif
}
