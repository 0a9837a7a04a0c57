#include "gateway/shellcore/tooltip.h"

#include "common/codepage.h"

#include <cstring>
#include <string_view>

namespace {

// The conversion buffer of the proxy text: 63 characters and the terminator.
constexpr std::size_t TIP_PROXY_MAX = 63;

} // namespace

std::u16string initialtooltip()
{
    return u"Corvalent TLS 1.1\n";
}

std::u16string formattooltip(const char *proxytext)
{
    std::string_view proxy(proxytext, std::strcspn(proxytext, ";"));
    std::u16string shown;
    if (proxy.empty())
        shown = u"не используется";
    else if (proxy.size() > TIP_PROXY_MAX)
        shown = ansitou16(proxy.substr(0, TIP_PROXY_MAX - 1)) + u'\u2026';
    else
        shown = ansitou16(proxy);
    return u"Corvalent TLS 1.1\n\nHTTPS прокси: " + shown;
}
