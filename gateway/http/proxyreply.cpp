#include "gateway/http/proxyreply.h"

#include "common/bytecursor.h"

#include <string_view>

namespace {

constexpr std::string_view ACCEPTED_10 = "HTTP/1.0 200";
constexpr std::string_view ACCEPTED_11 = "HTTP/1.1 200";

// Whether the bytes got could be the start of whole (as far as either goes).
bool couldbegin(std::string_view whole, bytecursor got)
{
    return bytecursor(whole).startswith(got.text().substr(0, whole.size()));
}

} // namespace

proxyverdict proxyreply(const char *data, size_t len, size_t capacity)
{
    bytecursor got(data, len);
    // Anything that cannot start a status line is refused at once: waiting for more of it
    // would hold the channel with no timer to end it.
    if (!couldbegin("HTTP", got))
        return proxyverdict::REFUSED;
    if (got.find("\r\n\r\n") == bytecursor::npos)
        return len >= capacity ? proxyverdict::REFUSED : proxyverdict::WAIT;
    if (len < 16)
        return proxyverdict::REFUSED;
    return got.startswith(ACCEPTED_10) || got.startswith(ACCEPTED_11) ? proxyverdict::ACCEPTED : proxyverdict::REFUSED;
}

bool proxyrefused(const char *data, size_t len)
{
    bytecursor got(data, len);
    return !got.empty() && !couldbegin(ACCEPTED_10, got) && !couldbegin(ACCEPTED_11, got);
}
