#include "gateway/token/sslrecord.h"

#include <cstring>
#include <string_view>

int recordlength(const unsigned char *data, size_t len)
{
    if (len < RECORD_HEADER)
        return 0;
    // change_cipher_spec, alert, handshake, application_data (RFC 2246 6.2.1)
    if (data[0] < 20 || data[0] > 23 || data[1] != 3 || data[2] > 1)
        return -1;
    int body = data[3] << 8 | data[4];
    if (body > RECORD_BODY_MAX)
        return -1;
    if (len < static_cast<size_t>(RECORD_HEADER + body))
        return 0;
    return RECORD_HEADER + body;
}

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
