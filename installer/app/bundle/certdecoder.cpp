/*
 * Finds an armoured block in a text, decodes its Base64 body and delivers the resulting bytes. A
 * PEM body goes straight to the caller's buffer, while a CMS body is decoded into a temporary,
 * parsed, and reduced to its encapsulated content. PEM takes precedence: once its begin marker is
 * present, a damaged PEM block fails without a try at CMS.
 */
#include "installer/app/bundle/certdecoder.h"

#include "installer/app/bundle/base64.h"
#include "installer/app/bundle/cmsparse.h"

#include <cstdio>
#include <cstring>
#include <string_view>

namespace {

constexpr std::string_view PEM_BEGIN = "-----BEGIN CERTIFICATE-----";
constexpr std::string_view PEM_END = "-----END CERTIFICATE-----";
constexpr std::string_view CMS_BEGIN = "-----BEGIN CMS-----";
constexpr std::string_view CMS_END = "-----END CMS-----";

// Skips an optional carriage return and a required line feed at pos.
bool skiplineend(std::string_view text, size_t &pos)
{
    if (pos < text.size() && text[pos] == '\r')
        ++pos;
    if (pos >= text.size() || text[pos] != '\n')
        return false;
    ++pos;
    return true;
}

// Locates the Base64 body between a begin marker (followed by a line end) and the first end
// marker of the whole text, which must come after the begin marker.
bool armoured(std::string_view text, std::string_view begin, std::string_view end, size_t &from, size_t &to)
{
    size_t b = text.find(begin);
    size_t e = text.find(end);
    // Both searches start at the head of the text, so a stray end marker before the begin marker
    // fails the call even if a proper one follows.
    if (b == std::string_view::npos || e == std::string_view::npos || e < b + begin.size())
        return false;
    size_t pos = b + begin.size();
    if (!skiplineend(text, pos) || pos > e)
        return false;
    from = pos;
    to = e;
    return true;
}

bool decodecms(std::string_view text, uint8_t *out, size_t &count)
{
    size_t from = 0, to = 0, needed = 0;
    if (!armoured(text, CMS_BEGIN, CMS_END, from, to) || !base64size(text.data() + from, to - from, needed))
        return false;
    size_t after = to + CMS_END.size();
    // The CMS end marker needs a line feed after it, so a text that stops right at the marker is
    // refused; the PEM path makes no such demand.
    if (!skiplineend(text, after))
        return false;
    cmssigneddata cms;
    cms.der.resize(needed);
    size_t decoded = needed;
    if (!base64decode(text.data() + from, to - from, cms.der.data(), decoded))
        return false;
    // With padding, needed is larger than the decoded length; the surplus is cut because the
    // parser takes the vector's size as the length of the DER.
    cms.der.resize(decoded);
    if (!parsecms(cms) || cms.content.len > count)
        return false;
    if (cms.content.len > 0)
        std::memcpy(out, cms.der.data() + cms.content.pos, cms.content.len);
    count = cms.content.len;
    return true;
}

} // namespace

bool decodecertificate(const char *text, size_t n, uint8_t *out, size_t &count)
{
    std::string_view whole(text, text == nullptr ? 0 : strnlen(text, n));
    if (whole.find(PEM_BEGIN) != std::string_view::npos) {
        size_t from = 0, to = 0;
        if (!armoured(whole, PEM_BEGIN, PEM_END, from, to))
            return false;
        return base64decode(whole.data() + from, to - from, out, count);
    }
    if (whole.find(CMS_BEGIN) == std::string_view::npos)
        return false;
    if (decodecms(whole, out, count))
        return true;
    // Content too large for the caller's capacity ends here too, with count left as it was.
    std::fputs("Error!", stdout);
    return false;
}
