#include "gateway/token/sslrecord.h"

#include "common/bytecursor.h"

#include <cstring>
#include <string_view>

int recordlength(const unsigned char *data, size_t len)
{
    bytecursor record(data, len);
    uint8_t type = 0, major = 0, minor = 0;
    uint16_t body = 0;
    if (!record.u8(type) || !record.u8(major) || !record.u8(minor) || !record.u16(body))
        return 0;
    // change_cipher_spec, alert, handshake, application_data (RFC 2246 6.2.1)
    if (type < 20 || type > 23 || major != 3 || minor > 1 || body > RECORD_BODY_MAX)
        return -1;
    if (!record.skip(body))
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
