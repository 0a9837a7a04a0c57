#include "gateway/http/proxyreply.h"

#include <string_view>

int proxyreply(const char *data, size_t len, size_t capacity)
{
    std::string_view got(data, len);
    constexpr std::string_view HTTP = "HTTP";
    // Anything that cannot start a status line is refused at once: waiting for more of it
    // would hold the channel with no timer to end it.
    if (got.substr(0, HTTP.size()) != HTTP.substr(0, got.size() < HTTP.size() ? got.size() : HTTP.size()))
        return PROXY_REFUSED;
    if (got.find("\r\n\r\n") == std::string_view::npos)
        return len >= capacity ? PROXY_REFUSED : PROXY_WAIT;
    if (len < 16)
        return PROXY_REFUSED;
    std::string_view status = got.substr(0, 12);
    return status == "HTTP/1.0 200" || status == "HTTP/1.1 200" ? PROXY_ACCEPTED : PROXY_REFUSED;
}

bool proxyrefused(const char *data, size_t len)
{
    if (len == 0)
        return false;
    std::string_view got(data, len < 12 ? len : 12);
    return got != std::string_view("HTTP/1.0 200").substr(0, got.size()) &&
           got != std::string_view("HTTP/1.1 200").substr(0, got.size());
}
