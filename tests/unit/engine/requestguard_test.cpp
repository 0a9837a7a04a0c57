// The cross-site policy on request heads as browsers send them: what Chromium and Firefox
// put on an image, a fetch, a form, a frame, a preflight and a followed link from another
// site, against what the user's own pages, typed addresses and non-browser clients send.
#include "gateway/engine/requestguard.h"
#include "gateway/http/httpheader.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr int PASS = 0, REFUSE = 403;

int judge(const std::string &fields, const std::string &method = "GET")
{
    std::string head = method + " /path HTTP/1.1\r\nHost: localhost:28016\r\n" + fields + "\r\n";
    httphead h;
    EXPECT_EQ(readrequesthead(head.data(), head.size(), h), HTTP_DONE) << head;
    return crosssiterefusal(head.data(), h.headlen);
}

// Fetch Metadata of one request, as a browser writes it.
std::string meta(const char *site, const char *mode, const char *dest)
{
    return std::string("Sec-Fetch-Site: ") + site + "\r\nSec-Fetch-Mode: " + mode + "\r\nSec-Fetch-Dest: " + dest + "\r\n";
}

const std::string EVIL = "Origin: http://127.0.0.9:8080\r\n";

TEST(requestguard, decisions)
{
    const struct {
        const char *why;
        std::string method, fields;
        int expected;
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
        {"websocket from another site", "GET", meta("cross-site", "websocket", "websocket") + EVIL, REFUSE},
        {"a value no browser sends counts as cross-site", "GET", meta("cross-origin", "no-cors", "image"), REFUSE},
        {"a second Sec-Fetch-Site cannot override the first", "GET",
         meta("cross-site", "no-cors", "image") + "Sec-Fetch-Site: same-origin\r\n", REFUSE},
        // Browsers without Fetch Metadata still send Origin on unsafe requests.
        {"old browser's cross-site POST", "POST", EVIL, REFUSE},
        {"old browser's cross-site PUT", "PUT", EVIL, REFUSE},
        {"DELETE", "DELETE", EVIL, REFUSE},
        {"PATCH", "PATCH", EVIL, REFUSE},
        {"a method in lower case is not GET", "get", EVIL, REFUSE},
        {"opaque origin (sandboxed frame, redirect)", "POST", "Origin: null\r\n", REFUSE},
        {"own Origin together with a foreign one", "POST", "Origin: http://localhost:28016\r\n" + EVIL, REFUSE},
        {"own origin with a path is not an origin", "POST", "Origin: http://localhost:28016/\r\n", REFUSE},
        // A link the user follows from another site still opens the page.
        {"link followed from another site", "GET", meta("cross-site", "navigate", "document"), PASS},
        {"HEAD navigation", "HEAD", meta("cross-site", "navigate", "document"), PASS},
        {"navigation with the destination missing", "GET",
         "Sec-Fetch-Site: cross-site\r\nSec-Fetch-Mode: navigate\r\n", REFUSE},
        // The user's own pages, typed addresses, bookmarks.
        {"same-origin fetch POST", "POST", meta("same-origin", "cors", "empty") + "Origin: http://localhost:28016\r\n", PASS},
        {"same-site image", "GET", meta("same-site", "no-cors", "image"), PASS},
        {"typed address", "GET", meta("none", "navigate", "document"), PASS},
        {"page at 127.0.0.1:28016 posting to localhost:28016", "POST",
         meta("cross-site", "cors", "empty") + "Origin: http://127.0.0.1:28016\r\n", PASS},
        {"own origin in capitals", "PUT", "Origin: HTTP://LOCALHOST:28016\r\n", PASS},
        {"same-origin form POST", "POST", meta("same-origin", "navigate", "document") + "Origin: http://localhost:28016\r\n", PASS},
        // Clients without these fields.
        {"installer or curl POST", "POST", "Content-Length: 0\r\n", PASS},
        {"old browser's cross-site image (nothing to tell it by)", "GET", "", PASS},
        {"foreign Origin on a GET without Fetch Metadata", "GET", EVIL, PASS},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.why);
        EXPECT_EQ(judge(r.fields, r.method), r.expected);
    }
}

// Field names are matched in any letter case, as HTTP defines them.
TEST(requestguard, fieldNamesInAnyCase)
{
    EXPECT_EQ(judge("sec-fetch-site: cross-site\r\nsec-fetch-mode: no-cors\r\nsec-fetch-dest: image\r\n"), REFUSE);
    EXPECT_EQ(judge("ORIGIN: http://127.0.0.9:8080\r\n", "POST"), REFUSE);
}

// Only the head is looked at: the same words in a body buffered after it change nothing.
TEST(requestguard, readsOnlyTheHead)
{
    std::string head = "POST / HTTP/1.1\r\nContent-Length: 30\r\n\r\n";
    std::string message = head + "Origin: http://evil.example\r\n\r\n";
    httphead h;
    ASSERT_EQ(readrequesthead(message.data(), message.size(), h), HTTP_DONE);
    EXPECT_EQ(h.headlen, head.size());
    EXPECT_EQ(crosssiterefusal(message.data(), h.headlen), PASS);
}

} // namespace
