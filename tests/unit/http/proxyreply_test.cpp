/*
 * Feeds proxyreply a table of byte strings that a proxy might send back and checks the verdict for
 * each: accepted, refused, or wait for more bytes.
 */
#include "gateway/http/proxyreply.h"

#include <gtest/gtest.h>
#include <string>

namespace {

using bytes = std::string;

TEST(sslrecordcheck, proxyreplies)
{
    struct row {
        const char *why;
        bytes got;
        proxyverdict want;
    } rows[] = {
        {"1.0 200", "HTTP/1.0 200 Connection established\r\n\r\n", proxyverdict::ACCEPTED},
        {"1.1 200", "HTTP/1.1 200 OK\r\nProxy-agent: x\r\n\r\n", proxyverdict::ACCEPTED},
        {"407", "HTTP/1.0 407 Proxy Authentication Required\r\n\r\n", proxyverdict::REFUSED},
        {"only the first 12 bytes count", "HTTP/1.1 2000 OK\r\n\r\n", proxyverdict::ACCEPTED},
        {"head not complete", "HTTP/1.0 200 Connection established\r\n", proxyverdict::WAIT},
        {"a few bytes", "HT", proxyverdict::WAIT},
        {"not HTTP at all", "SSH-2.0-x\r\n\r\n", proxyverdict::REFUSED},
        {"garbage, first byte", "\x16", proxyverdict::REFUSED},
        {"200 without a complete head in a full buffer", "HTTP/1.0 200 " + bytes(100, 'x'), proxyverdict::REFUSED},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.why);
        // Only the row above 100 bytes gets a capacity equal to its size, 13 + 100 = 113, so its
        // buffer counts as full and waiting could not complete the head. The short rows get 1000
        // and still have room.
        size_t capacity = r.got.size() > 100 ? r.got.size() : 1000;
        EXPECT_EQ(proxyreply(r.got.data(), r.got.size(), capacity), r.want);
    }
}

} // namespace
