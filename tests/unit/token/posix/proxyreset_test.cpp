// How a reset reaches the receiver differs by system, so these rows are Linux's. Linux
// hands over what the peer sent before its reset, then the reset (and poll reports the
// error with the data). Windows drops what was not yet read when the reset arrives
// (WSAECONNRESET at once, as Wine 10 does too); Wine 8 hands over the data and then
// reports an orderly end, never the reset, so a reset after a 200 or without any reply
// looks like a proxy that simply closed.
#include "../sslfixture.h"

namespace {

// The proxy refuses and resets at once: what it sent is read before the error counts,
// so the browser learns of the refusal (0210), not of a broken proxy (0200).
TEST_F(sslchannel, proxyreplyingandresettingisjudgedbyitsreply)
{
    peer proxy;
    struct row {
        const char *why;
        bytes reply;
        int page;
    } rows[] = {
        {"407, then a reset", "HTTP/1.0 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic\r\n\r\n", PAGE_0210},
        {"part of a 403, then a reset", "HTTP/1.1 403 Forb", PAGE_0210},
        {"200, then a reset", "HTTP/1.0 200 Connection established\r\n\r\n", PAGE_0200},
        {"a reset without a reply", "", PAGE_0200},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.why);
        viaproxy(proxy.port);
        channel = std::make_unique<sslstream>(&token);
        channel->open(0);
        pass();
        ASSERT_TRUE(proxy.accept());
        ASSERT_TRUE(until([&] { return proxy.take().find("\r\n\r\n") != bytes::npos; }));
        if (!r.reply.empty())
            proxy.send(r.reply);
        testnet::resetclose(proxy.conn);
        ASSERT_TRUE(until([&] { return channel->status() != sslstate::PROXY_CONNECT; }));
        EXPECT_EQ(channel->status(), sslstate::FAILED);
        EXPECT_EQ(readall(), pagereply(r.page));
    }
}

} // namespace
