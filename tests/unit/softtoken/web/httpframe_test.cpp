/*
 * Runs a table of raw HTTP requests through framerequest and checks the verdict, the decoded body,
 * the bytes used and the error status. One test passes each input whole. The other takes the
 * complete rows again and passes their prefixes, so a row added to the table as complete is
 * checked both ways.
 */
#include "softtoken/web/httpframe.h"

#include <gtest/gtest.h>

namespace {

// One input with its expected outcome. Rows that want needmore are checked for the status alone,
// so their remaining members stay null or 0.
struct framecase {
    const char *why;
    std::string input;
    framestatus want;
    const char *body;     // with complete
    // Set only where bytes follow the first request: "GET /a HTTP/1.1" is 15 bytes and two line
    // ends add 4, giving 19 in the pipelined row.
    size_t consumed;      // with complete; 0 = the whole input
    int errorstatus;      // with error
};

std::vector<framecase> cases()
{
    // Matches the Content-Length of 20000 in the large body row; the two must change together.
    std::string cert(20000, 'c');
    // Several error rows end right after the head. A length of 65537, for example, must give 413
    // at once instead of needmore for a body that is going to be refused.
    return {
        {"no body", "GET /lumekolocal/x/ HTTP/1.1\r\nHost: a\r\n\r\n", framestatus::complete, "", 0, 0},
        {"content-length body", "POST /a HTTP/1.1\r\nContent-Length: 5\r\n\r\nhello", framestatus::complete, "hello", 0, 0},
        {"the installer's two headers", "POST /lumekolocal/S/ HTTP/1.1\r\nContent-Type: text/html; charset=windows-1251\r\nContent-Length: 18\r\n\r\nid=GET_SYS_INFO_ID",
         framestatus::complete, "id=GET_SYS_INFO_ID", 0, 0},
        {"a large body", "POST /a HTTP/1.1\r\nContent-Length: 20000\r\n\r\n" + cert, framestatus::complete, nullptr, 0, 0},
        {"header name in any case", "POST /a HTTP/1.0\r\ncontent-length: 2\r\n\r\nok", framestatus::complete, "ok", 0, 0},
        {"leading empty lines skipped", "\r\n\r\nGET /a HTTP/1.1\r\n\r\n", framestatus::complete, "", 0, 0},
        {"pipelined: only the first", "GET /a HTTP/1.1\r\n\r\nGET /b HTTP/1.1\r\n\r\n", framestatus::complete, "", 19, 0},
        {"chunked with trailer", "POST /a HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n2;x=y\r\nde\r\n0\r\nT: 1\r\n\r\n",
         framestatus::complete, "abcde", 0, 0},
        {"short body", "POST /a HTTP/1.1\r\nContent-Length: 6\r\n\r\nhello", framestatus::needmore, nullptr, 0, 0},
        {"head unfinished", "GET /a HTTP/1.1\r\nHost: a\r\n", framestatus::needmore, nullptr, 0, 0},
        {"chunked without last chunk", "POST /a HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n", framestatus::needmore, nullptr, 0, 0},
        {"both framings", "POST /a HTTP/1.1\r\nContent-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", framestatus::error, nullptr, 0, 400},
        {"unknown coding", "POST /a HTTP/1.1\r\nTransfer-Encoding: gzip\r\n\r\n", framestatus::error, nullptr, 0, 501},
        {"length not a number", "POST /a HTTP/1.1\r\nContent-Length: 1x\r\n\r\n", framestatus::error, nullptr, 0, 400},
        {"negative length", "POST /a HTTP/1.1\r\nContent-Length: -1\r\n\r\n", framestatus::error, nullptr, 0, 400},
        {"disagreeing lengths", "POST /a HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab", framestatus::error, nullptr, 0, 400},
        {"body over the limit", "POST /a HTTP/1.1\r\nContent-Length: 65537\r\n\r\n", framestatus::error, nullptr, 0, 413},
        {"space before the colon", "GET /a HTTP/1.1\r\nHost : a\r\n\r\n", framestatus::error, nullptr, 0, 400},
        {"not HTTP", "GET /a FTP/1.0\r\n\r\n", framestatus::error, nullptr, 0, 400},
        {"bad chunk size", "POST /a HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", framestatus::error, nullptr, 0, 400},
        {"chunk without its line end", "POST /a HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n1\r\nab\r\n0\r\n\r\n", framestatus::error, nullptr, 0, 400},
        {"head too long", "GET /a HTTP/1.1\r\nX: " + std::string(9000, 'x') + "\r\n\r\n", framestatus::error, nullptr, 0, 431},
    };
}

} // namespace

TEST(httpframe, whole)
{
    for (const framecase &c : cases()) {
        SCOPED_TRACE(c.why);
        httprequest req;
        // A wrong status ends the test, since the members of req checked below have a meaning only
        // for the expected status.
        ASSERT_EQ(framerequest(c.input, req), c.want);
        if (c.want == framestatus::complete) {
            EXPECT_EQ(req.consumed, c.consumed ? c.consumed : c.input.size());
            // The large body row leaves this null, so only its status and consumed length are
            // compared.
            if (c.body != nullptr) {
                EXPECT_EQ(req.body, c.body);
            }
        }
        if (c.want == framestatus::error) {
            EXPECT_EQ(req.errorstatus, c.errorstatus);
        }
    }
}

// Fed one byte at a time: every proper prefix of a complete request must ask for more, or
// the token would answer a request it has not seen whole.
TEST(httpframe, bytebybyte)
{
    for (const framecase &c : cases()) {
        if (c.want != framestatus::complete)
            continue;
        SCOPED_TRACE(c.why);
        // Prefixes stop short of the first request's end. In the pipelined row byte 19 already
        // completes it, so longer prefixes would rightly be complete.
        size_t end = c.consumed ? c.consumed : c.input.size();
        // Starts at 0, so empty input must ask for more too.
        for (size_t k = 0; k < end; ++k) {
            // A fresh request for each prefix, so nothing parsed from a shorter one can affect the
            // result.
            httprequest req;
            framestatus s = framerequest(std::string_view(c.input).substr(0, k), req);
            ASSERT_EQ(s, framestatus::needmore) << "prefix of " << k << " bytes";
        }
    }
}
