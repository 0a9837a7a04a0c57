/*
 * Refusals are views of string literals, valid for the whole run, while a redirect is pieced
 * together in the caller's buffer; no state is kept between calls.
 */
#include "gateway/engine/ownreplies.h"

#include <cstring>

namespace {

// Content-Length counts the body's bytes with its final newline: "Bad Request" is 11, plus 1 gives
// 12. Change text and number together, or the reply is framed wrongly.
constexpr std::string_view REPLY_400 = "HTTP/1.1 400 Bad Request\r\nContent-Type: text/plain\r\n"
                                       "Content-Length: 12\r\nConnection: close\r\n\r\nBad Request\n";
constexpr std::string_view REPLY_403 = "HTTP/1.1 403 Forbidden\r\nContent-Type: text/plain\r\n"
                                       "Content-Length: 10\r\nConnection: close\r\n\r\nForbidden\n";
constexpr std::string_view REPLY_431 = "HTTP/1.1 431 Request Header Fields Too Large\r\nContent-Type: text/plain\r\n"
                                       "Content-Length: 32\r\nConnection: close\r\n\r\nRequest Header Fields Too Large\n";
constexpr std::string_view REPLY_502 = "HTTP/1.1 502 Bad Gateway\r\nContent-Type: text/plain\r\n"
                                       "Content-Length: 12\r\nConnection: close\r\n\r\nBad Gateway\n";

} // namespace

std::string_view ownreplytext(int status)
{
    switch (status) {
    case 400:
        return REPLY_400;
    case 403:
        return REPLY_403;
    case 431:
        return REPLY_431;
    default:
        return REPLY_502;
    }
}

std::size_t makeredirect(char *out, std::size_t cap, std::string_view origin, std::string_view target)
{
    const std::string_view pieces[] = {"HTTP/1.1 307 Temporary Redirect\r\nLocation: ", origin, target,
                                       "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"};
    std::size_t n = 0;
    for (std::string_view p : pieces) {
        // n never exceeds cap, so cap - n cannot wrap. Pieces already copied stay in out when a
        // later one does not fit.
        if (p.size() > cap - n)
            return 0;
        std::memcpy(out + n, p.data(), p.size());
        n += p.size();
    }
    return n;
}
