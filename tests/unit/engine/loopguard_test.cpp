// The cross-site policy where it acts: in the real loop, on every route, before any byte of
// the request reaches a channel. A refusal is the gateway's own 403 followed by the close.
#include "loopfixture.h"

#include "gateway/engine/ownreplies.h"

#include <unistd.h>

namespace {

using loopguard = loopfixture;

const std::string OK2 = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
const std::string IMAGE = "Sec-Fetch-Site: cross-site\r\nSec-Fetch-Mode: no-cors\r\nSec-Fetch-Dest: image\r\n";
const std::string FORM = "Origin: http://127.0.0.9:8080\r\nContent-Length: 5\r\n\r\na=1&b";

TEST_F(loopguard, refusedOnEveryRouteBeforeTheChannel)
{
    const std::string refused(ownreplytext(403));
    const struct {
        const char *why;
        std::string request;
    } rows[] = {
        {"image on the gate route", "GET /pic HTTP/1.1\r\nHost: localhost:28016\r\n" + IMAGE + "\r\n"},
        {"image on the auxiliary route", "GET /auxch/pic HTTP/1.1\r\nHost: localhost:28016\r\n" + IMAGE + "\r\n"},
        {"image on the local route", "GET /lumekolocal/x HTTP/1.1\r\nHost: localhost:28016\r\n" + IMAGE + "\r\n"},
        {"old browser's form POST to the gate", "POST /pay HTTP/1.1\r\nHost: localhost:28016\r\n" + FORM},
        {"old browser's form POST to the auxiliary server", "POST /auxch/pay HTTP/1.1\r\nHost: localhost:28016\r\n" + FORM},
        {"preflight to the gate", "OPTIONS /api HTTP/1.1\r\nHost: localhost:28016\r\nOrigin: http://127.0.0.9:8080\r\n"
                                  "Access-Control-Request-Method: PUT\r\n\r\n"},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.why);
        int fd = client();
        sendtext(fd, r.request);
        bool closed = false;
        EXPECT_EQ(readtoend(fd, closed), refused);
        EXPECT_TRUE(closed);
        ::close(fd);
    }
    EXPECT_EQ(gate0.received() + gate1.received() + gate2.received(), "");
    EXPECT_EQ(aux.received(), "");
    EXPECT_EQ(local.received(), "");
}

// A keep-alive connection of the user's own that then carries a cross-site request: the
// first is served, the second refused, and the gate sees only the first.
TEST_F(loopguard, refusedAfterAServedRequestOnTheSameConnection)
{
    gate0.script({OK2});
    int fd = client();
    const std::string own = "GET / HTTP/1.1\r\nHost: localhost:28016\r\nSec-Fetch-Site: none\r\n"
                            "Sec-Fetch-Mode: navigate\r\nSec-Fetch-Dest: document\r\n\r\n";
    sendtext(fd, own);
    EXPECT_EQ(readn(fd, OK2.size()), OK2);
    sendtext(fd, "GET /pic HTTP/1.1\r\nHost: localhost:28016\r\n" + IMAGE + "\r\n");
    bool closed = false;
    EXPECT_EQ(readtoend(fd, closed), std::string(ownreplytext(403)));
    EXPECT_TRUE(closed);
    ::close(fd);
    EXPECT_EQ(gate0.received() + gate1.received() + gate2.received(), own);
}

// A link followed from another site reaches the gate unchanged.
TEST_F(loopguard, followedLinkPasses)
{
    gate0.script({OK2});
    int fd = client();
    const std::string link = "GET / HTTP/1.1\r\nSec-Fetch-Site: cross-site\r\nSec-Fetch-Mode: navigate\r\n"
                             "Sec-Fetch-Dest: document\r\n\r\n";
    sendtext(fd, link);
    EXPECT_EQ(readn(fd, OK2.size()), OK2);
    ::close(fd);
    EXPECT_EQ(gate0.received(), link);
}

} // namespace
