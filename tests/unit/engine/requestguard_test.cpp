// The guard on request heads as browsers send them: what Chromium and Firefox put on an
// image, a fetch, a form, a frame, a preflight, a WebSocket handshake and a followed link
// from another page, against what the user's own pages, typed addresses and non-browser
// clients send - on the gate's origin (localhost:28016) and the token's (127.0.0.1:28016).
#include "gateway/engine/requestguard.h"
#include "gateway/http/httpheader.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr guardverdict SERVE = guardverdict::SERVE, REFUSE = guardverdict::REFUSE,
                       TOTOKEN = guardverdict::TOKENORIGIN, TOGATE = guardverdict::GATEORIGIN;

const std::string GATEHOST = "Host: localhost:28016\r\n", TOKENHOST = "Host: 127.0.0.1:28016\r\n", NOHOST = "";

guardverdict judge(const std::string &host, const std::string &fields, const std::string &method = "GET",
                   const std::string &target = "/path")
{
    std::string head = method + " " + target + " HTTP/1.1\r\n" + host + fields + "\r\n";
    httphead h;
    httpfields table;
    EXPECT_EQ(readrequesthead(head.data(), head.size(), h, &table), httpresult::DONE) << head;
    return guardrequest(head.substr(0, h.methodlen), target, table, target.rfind("/lumekolocal", 0) == 0);
}

// Fetch Metadata of one request, as a browser writes it.
std::string meta(const char *site, const char *mode, const char *dest)
{
    return std::string("Sec-Fetch-Site: ") + site + "\r\nSec-Fetch-Mode: " + mode + "\r\nSec-Fetch-Dest: " + dest + "\r\n";
}

const std::string EVIL = "Origin: http://127.0.0.9:8080\r\n";
const std::string GATEPAGE = "Origin: http://localhost:28016\r\n";
const std::string TOKENPAGE = "Origin: http://127.0.0.1:28016\r\n";
// What Chromium sends on a WebSocket handshake besides Origin: no Sec-Fetch-* fields at all
// (checked with a listening socket: Chromium 156).
const std::string WEBSOCKET = "Connection: Upgrade\r\nUpgrade: websocket\r\nSec-WebSocket-Version: 13\r\n"
                              "Sec-WebSocket-Key: JZMQvznMVuzLK+uhVGHBcw==\r\n";

// The gate's routes on the gate's origin: cross-site and same-site pages are refused, the
// user's own pages, typed addresses and followed links pass.
TEST(requestguard, gateorigin)
{
    const struct {
        const char *why;
        std::string method, fields;
        guardverdict expected;
    } rows[] = {
        // Another site's subresources and forms.
        {"image from another site", "GET", meta("cross-site", "no-cors", "image"), REFUSE},
        {"no-cors fetch from another site", "POST", meta("cross-site", "no-cors", "empty") + EVIL, REFUSE},
        {"no-cors GET fetch (no Origin on a no-cors GET)", "GET", meta("cross-site", "no-cors", "empty"), REFUSE},
        {"script tag", "GET", meta("cross-site", "no-cors", "script"), REFUSE},
        {"iframe", "GET", meta("cross-site", "navigate", "iframe"), REFUSE},
        {"auto-submitted top-level form POST", "POST", meta("cross-site", "navigate", "document") + EVIL, REFUSE},
        {"top-level form POST with its Origin lost", "POST", meta("cross-site", "navigate", "document"), REFUSE},
        {"CORS preflight", "OPTIONS",
         meta("cross-site", "cors", "empty") + EVIL + "Access-Control-Request-Method: PUT\r\n", REFUSE},
        {"a value no browser sends counts as cross-site", "GET", meta("cross-origin", "no-cors", "image"), REFUSE},
        {"a second Sec-Fetch-Site cannot override the first", "GET",
         meta("cross-site", "no-cors", "image") + "Sec-Fetch-Site: same-origin\r\n", REFUSE},
        // A page on another port of localhost is the same site, not the same origin.
        {"image from localhost:8080", "GET", meta("same-site", "no-cors", "image"), REFUSE},
        {"CORS GET from localhost:8080", "GET", meta("same-site", "cors", "empty") + "Origin: http://localhost:8080\r\n", REFUSE},
        {"frame from localhost:8080", "GET", meta("same-site", "navigate", "iframe"), REFUSE},
        // Chromium's WebSocket handshake carries Origin and nothing else to tell it by.
        {"WebSocket from another site", "GET", WEBSOCKET + EVIL, REFUSE},
        {"WebSocket from localhost:8080", "GET", WEBSOCKET + "Origin: http://localhost:8080\r\n", REFUSE},
        {"WebSocket from the token's pages", "GET", WEBSOCKET + TOKENPAGE, REFUSE},
        {"WebSocket of the gate's own page", "GET", WEBSOCKET + GATEPAGE, SERVE},
        // Browsers without Fetch Metadata still send Origin on unsafe requests.
        {"old browser's cross-site POST", "POST", EVIL, REFUSE},
        {"old browser's cross-site PUT", "PUT", EVIL, REFUSE},
        {"DELETE", "DELETE", EVIL, REFUSE},
        {"a method in lower case is not GET", "get", EVIL, REFUSE},
        {"foreign Origin on a GET without Fetch Metadata (an old browser's CORS GET)", "GET", EVIL, REFUSE},
        {"opaque origin (sandboxed frame, redirect)", "POST", "Origin: null\r\n", REFUSE},
        {"own Origin together with a foreign one", "POST", GATEPAGE + EVIL, REFUSE},
        {"own origin with a path is not an origin", "POST", "Origin: http://localhost:28016/\r\n", REFUSE},
        {"the token's page posting to the gate", "POST", meta("cross-site", "cors", "empty") + TOKENPAGE, REFUSE},
        // A link the user follows from another page still opens the page.
        {"link followed from another site", "GET", meta("cross-site", "navigate", "document"), SERVE},
        {"link followed from localhost:8080", "GET", meta("same-site", "navigate", "document"), SERVE},
        {"HEAD navigation", "HEAD", meta("cross-site", "navigate", "document"), SERVE},
        {"navigation with the destination missing", "GET", "Sec-Fetch-Site: cross-site\r\nSec-Fetch-Mode: navigate\r\n", REFUSE},
        // The user's own pages, typed addresses, bookmarks.
        {"same-origin fetch POST", "POST", meta("same-origin", "cors", "empty") + GATEPAGE, SERVE},
        {"same-origin image", "GET", meta("same-origin", "no-cors", "image"), SERVE},
        {"typed address", "GET", meta("none", "navigate", "document"), SERVE},
        {"own origin in capitals", "PUT", "Origin: HTTP://LOCALHOST:28016\r\n", SERVE},
        {"same-origin form POST", "POST", meta("same-origin", "navigate", "document") + GATEPAGE, SERVE},
        // Clients without these fields.
        {"curl POST", "POST", "Content-Length: 0\r\n", SERVE},
        {"old browser's cross-site image (nothing to tell it by)", "GET", "", SERVE},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.why);
        EXPECT_EQ(judge(GATEHOST, r.fields, r.method), r.expected);
        // The auxiliary route is the same origin and gets the same answers.
        EXPECT_EQ(judge(GATEHOST, r.fields, r.method, "/auxch/path"), r.expected);
    }
}

// The token's web service: served on its own origin to its own pages, the installer and
// command-line clients; under the gate's origin a browser is sent to the token's origin by
// a navigation and refused for anything else, which is how a script of the gate is kept
// from its API.
TEST(requestguard, tokenorigin)
{
    const std::string API = "/lumekolocal/5f3a9c/", START = "/lumekolocal/sid0/", LOGO = "/lumekolocal/logo.png";
    const std::string FORM = "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 22\r\n";
    const struct {
        const char *why;
        std::string host, method, target, fields;
        guardverdict expected;
    } rows[] = {
        // A script the gate served, on the gate's origin.
        {"gate script's same-origin fetch of the API", GATEHOST, "POST", API,
         meta("same-origin", "cors", "empty") + GATEPAGE + FORM, REFUSE},
        {"gate script's same-origin GET", GATEHOST, "GET", API, meta("same-origin", "cors", "empty"), REFUSE},
        {"gate script's fetch of the token's origin", TOKENHOST, "POST", API,
         meta("cross-site", "cors", "empty") + GATEPAGE + FORM, REFUSE},
        {"gate script's no-cors POST to the token's origin", TOKENHOST, "POST", API,
         meta("cross-site", "no-cors", "empty") + GATEPAGE + FORM, REFUSE},
        {"gate page's form POST to the API", GATEHOST, "POST", API,
         meta("same-origin", "navigate", "document") + GATEPAGE + FORM, REFUSE},
        {"gate page's frame of the start page", GATEHOST, "GET", START, meta("same-origin", "navigate", "iframe"), REFUSE},
        {"gate page's frame on the token's origin", TOKENHOST, "GET", START, meta("cross-site", "navigate", "iframe"), REFUSE},
        {"gate page's WebSocket", GATEHOST, "GET", API, WEBSOCKET + GATEPAGE, REFUSE},
        {"old browser's POST from a gate page", GATEHOST, "POST", API, GATEPAGE + FORM, REFUSE},
        {"a page on localhost:8080", TOKENHOST, "GET", API, meta("cross-site", "no-cors", "image"), REFUSE},
        {"a page on 127.0.0.1:8080", TOKENHOST, "POST", API, meta("same-site", "cors", "empty") +
         "Origin: http://127.0.0.1:8080\r\n" + FORM, REFUSE},
        // The start page in the shortcut names localhost: the browser is sent on. Chromium
        // keeps "none" across that redirect, and follows the token page's link to "/" with
        // same-origin, then cross-site after the redirect to the gate (seen through a
        // listening socket: Chromium 156).
        {"start page opened from the shortcut", GATEHOST, "GET", START, meta("none", "navigate", "document"), TOTOKEN},
        {"start page by a link", GATEHOST, "GET", START, meta("cross-site", "navigate", "document"), TOTOKEN},
        {"the start page's form POST still under the gate's origin", GATEHOST, "POST", START,
         meta("same-origin", "navigate", "document") + GATEPAGE + FORM, REFUSE},
        // The gateway's error pages (on the gate's origin) show the token's logo.
        {"the logo on an error page", GATEHOST, "GET", LOGO, meta("same-origin", "no-cors", "image"), SERVE},
        {"the logo from another site", GATEHOST, "GET", LOGO, meta("cross-site", "no-cors", "image"), REFUSE},
        {"the logo's name with a query is not the logo", GATEHOST, "GET", LOGO + "?id=GET_SYS_INFO_ID",
         meta("same-origin", "no-cors", "image"), REFUSE},
        {"a POST to the logo's address", GATEHOST, "POST", LOGO, meta("same-origin", "cors", "empty") + GATEPAGE + FORM, REFUSE},
        // The token's own pages on the token's origin.
        {"start page after the redirect", TOKENHOST, "GET", START, meta("none", "navigate", "document"), SERVE},
        {"login form POST", TOKENHOST, "POST", START, meta("same-origin", "navigate", "document") + TOKENPAGE + FORM, SERVE},
        {"logo on the token's page", TOKENHOST, "GET", LOGO, meta("same-origin", "no-cors", "image"), SERVE},
        {"the token's page by a link from another page", TOKENHOST, "GET", START, meta("cross-site", "navigate", "document"), SERVE},
        // The token's page links the business system as "/": that is the gate's origin.
        {"the link to the business system", TOKENHOST, "GET", "/", meta("same-origin", "navigate", "document"), TOGATE},
        {"the auxiliary server under the token's origin", TOKENHOST, "GET", "/auxch/", meta("none", "navigate", "document"), TOGATE},
        {"a gate address by a client without Fetch Metadata", TOKENHOST, "GET", "/x", "", TOGATE},
        {"OPTIONS * under the token's origin", TOKENHOST, "OPTIONS", "*", "", REFUSE},
        // The installer sends no Host and no browser fields; curl sends Host.
        {"the installer's request", NOHOST, "POST", API, "Content-Type: text/html; charset=windows-1251\r\nContent-Length: 22\r\n", SERVE},
        {"curl on the gate's origin", GATEHOST, "POST", API, FORM, SERVE},
        {"a browser's Origin on a request without Host", NOHOST, "POST", API, GATEPAGE + FORM, REFUSE},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.why);
        EXPECT_EQ(judge(r.host, r.fields, r.method, r.target), r.expected);
    }
}

TEST(requestguard, host)
{
    EXPECT_EQ(judge("Host: evil.example\r\n", ""), REFUSE);                      // DNS rebinding
    EXPECT_EQ(judge("Host: localhost:28016.evil.example\r\n", ""), REFUSE);
    EXPECT_EQ(judge(GATEHOST + GATEHOST, ""), guardverdict::MALFORMED);          // RFC 9112 section 3.2
    EXPECT_EQ(judge("Host: LOCALHOST:28016\r\n", GATEPAGE, "POST"), SERVE);      // host names in any case
}

// Field names are matched in any letter case, as HTTP defines them.
TEST(requestguard, fieldNamesInAnyCase)
{
    EXPECT_EQ(judge(GATEHOST, "sec-fetch-site: cross-site\r\nsec-fetch-mode: no-cors\r\nsec-fetch-dest: image\r\n"), REFUSE);
    EXPECT_EQ(judge(GATEHOST, "ORIGIN: http://127.0.0.9:8080\r\n", "POST"), REFUSE);
}

// Only the head is looked at: the same words in a body buffered after it change nothing.
TEST(requestguard, readsOnlyTheHead)
{
    std::string head = "POST / HTTP/1.1\r\nContent-Length: 30\r\n\r\n";
    std::string message = head + "Origin: http://evil.example\r\n\r\n";
    httphead h;
    httpfields table;
    ASSERT_EQ(readrequesthead(message.data(), message.size(), h, &table), httpresult::DONE);
    EXPECT_EQ(h.headlen, head.size());
    EXPECT_EQ(guardrequest("POST", "/", table, false), SERVE);
    EXPECT_EQ(crosssiterefusal("POST", table, ""), 0);
}

} // namespace
