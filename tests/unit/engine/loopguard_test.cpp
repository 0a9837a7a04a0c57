// The cross-site policy where it acts: in the real loop, on every route, before any byte of
// the request reaches a channel. A refusal is the gateway's own 403 followed by the close.
#include "loopfixture.h"

#include "common/netio.h"
#include "gateway/engine/ownreplies.h"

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
        netio::closefd(fd);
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
    netio::closefd(fd);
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
    netio::closefd(fd);
    EXPECT_EQ(gate0.received(), link);
}

} // namespace

// The two origins in the loop: a browser on the gate's origin never reaches the token's
// channel except for the logo, a navigation there is sent to the token's origin, and a gate
// address under the token's origin is sent to the gate's.
TEST_F(loopguard, tokenServiceKeptOffTheGateOrigin)
{
    const std::string gatescript = "POST /lumekolocal/5f3a/ HTTP/1.1\r\nHost: localhost:28016\r\n"
                                   "Sec-Fetch-Site: same-origin\r\nSec-Fetch-Mode: cors\r\nSec-Fetch-Dest: empty\r\n"
                                   "Origin: http://localhost:28016\r\nContent-Length: 17\r\n\r\nid=GET_SYS_INFO_ID";
    const std::string navigate = "Sec-Fetch-Site: none\r\nSec-Fetch-Mode: navigate\r\nSec-Fetch-Dest: document\r\n";
    const struct {
        const char *why;
        std::string request, reply;
    } rows[] = {
        {"a gate script's call of the token's API", gatescript, std::string(ownreplytext(403))},
        {"the start page opened from the shortcut",
         "GET /lumekolocal/sid0/ HTTP/1.1\r\nHost: localhost:28016\r\n" + navigate + "\r\n",
         "HTTP/1.1 307 Temporary Redirect\r\nLocation: http://127.0.0.1:28016/lumekolocal/sid0/\r\n"
         "Content-Length: 0\r\nConnection: close\r\n\r\n"},
        {"the token page's link to the business system",
         "GET /?a=1 HTTP/1.1\r\nHost: 127.0.0.1:28016\r\n" + navigate + "\r\n",
         "HTTP/1.1 307 Temporary Redirect\r\nLocation: http://localhost:28016/?a=1\r\n"
         "Content-Length: 0\r\nConnection: close\r\n\r\n"},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.why);
        int fd = client();
        sendtext(fd, r.request);
        bool closed = false;
        EXPECT_EQ(readtoend(fd, closed), r.reply);
        EXPECT_TRUE(closed);
        netio::closefd(fd);
    }
    EXPECT_EQ(local.received(), "");
    EXPECT_EQ(gate0.received() + gate1.received() + gate2.received(), "");
}

// The token's replies refuse to be framed; a Referer from the token's pages never reaches
// the gate, which would learn the login identifier from it.
TEST_F(loopguard, tokenPagesStayHome)
{
    local.script({OK2});
    int fd = client();
    sendtext(fd, "GET /lumekolocal/sid0/ HTTP/1.1\r\nHost: 127.0.0.1:28016\r\n\r\n");
    bool closed = false;
    EXPECT_EQ(readtoend(fd, closed), "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nX-Frame-Options: DENY\r\n"
                                     "Content-Security-Policy: frame-ancestors 'none'\r\n\r\nok");
    netio::closefd(fd);

    gate0.script({OK2});
    fd = client();
    sendtext(fd, "GET / HTTP/1.1\r\nHost: localhost:28016\r\nReferer: http://127.0.0.1:28016/lumekolocal/5f3a/\r\n"
                 "Sec-Fetch-Site: cross-site\r\nSec-Fetch-Mode: navigate\r\nSec-Fetch-Dest: document\r\n\r\n");
    EXPECT_EQ(readn(fd, OK2.size()), OK2);
    netio::closefd(fd);
    EXPECT_EQ(gate0.received(), "GET / HTTP/1.1\r\nHost: localhost:28016\r\n"
                                "Sec-Fetch-Site: cross-site\r\nSec-Fetch-Mode: navigate\r\nSec-Fetch-Dest: document\r\n\r\n");
}

// Heads the gateway refuses outright rather than pass on or wait on.
TEST_F(loopguard, malformedHeadsAnsweredAtOnce)
{
    const struct {
        const char *why;
        std::string request;
    } rows[] = {
        // Without the check it waited for a CRLF CRLF until the buffer filled.
        {"LF-only line ends", "GET / HTTP/1.1\nHost: localhost:28016\n\n"},
        {"a bare LF among CRLF lines", "GET / HTTP/1.1\r\nHost: localhost:28016\nX: 1\r\n\r\n"},
        {"absolute-form target", "GET http://other.example/ HTTP/1.1\r\nHost: localhost:28016\r\n\r\n"},
        {"absolute-form on the local route", "GET http://localhost:28016/lumekolocal/ HTTP/1.1\r\n\r\n"},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.why);
        int fd = client();
        sendtext(fd, r.request);
        bool closed = false;
        EXPECT_EQ(readtoend(fd, closed), std::string(ownreplytext(400)));
        EXPECT_TRUE(closed);
        netio::closefd(fd);
    }
    EXPECT_EQ(gate0.received() + gate1.received() + gate2.received() + local.received(), "");
}

// A status line with a control byte is the gateway's 502, never passed on: a bare LF in the
// reason would let a Set-Cookie escape the auxiliary route's cookie rule in the browser.
TEST_F(loopguard, controlByteInStatusLine)
{
    const std::string tails[] = {"\nSet-Cookie: s=1; Path=/", "\rSet-Cookie: s=1; Path=/", std::string("\0x", 2)};
    for (const auto &tail : tails) {
        aux.script({"HTTP/1.1 200 OK" + tail + "\r\nContent-Length: 2\r\n\r\nok"}, true);
        int fd = client();
        sendtext(fd, "GET /auxch/ HTTP/1.1\r\nHost: localhost:28016\r\n\r\n");
        bool closed = false;
        EXPECT_EQ(readtoend(fd, closed), std::string(ownreplytext(502)));
        EXPECT_TRUE(closed);
        netio::closefd(fd);
    }
}
