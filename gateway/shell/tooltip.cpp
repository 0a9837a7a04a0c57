/*
 * Builds the tray tooltip text; the proxy part is cut at the first ";", shortened if too long, and
 * only then decoded to UTF-16.
 */
#include "gateway/shell/tooltip.h"

#include "common/codepage.h"

#include <QString>

#include <cstring>
#include <string_view>

namespace {

// The conversion buffer of the proxy text: 63 characters and the terminator.
constexpr std::size_t TIP_PROXY_MAX = 63;

} // namespace

QString initialtooltip()
{
    return QStringLiteral("Corvalent TLS 1.1\n");
}

QString formattooltip(const char *proxytext)
{
    std::string_view proxy(proxytext, std::strcspn(proxytext, ";"));
    QString shown;
    if (proxy.empty()) {
        shown = QStringLiteral("не используется");
    } else if (proxy.size() > TIP_PROXY_MAX) {
        // Cutting before decoding is exact because Windows-1251 has one byte per character: 64
        // bytes become 62 and the ellipsis.
        shown = QString::fromStdU16String(ansitou16(proxy.substr(0, TIP_PROXY_MAX - 1))) +
                QChar(0x2026);
    } else {
        shown = QString::fromStdU16String(ansitou16(proxy));
    }
    return QStringLiteral("Corvalent TLS 1.1\n\nHTTPS прокси: ") + shown;
}
