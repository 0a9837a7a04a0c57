// The header reader: every framing case fed whole and cut at every point, so a message
// that arrives in pieces is framed exactly as one that arrives at once.
#include "gateway/http/httpheader.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// One row of the request table. The field after is used for DONE rows only and error for MALFORMED
// rows only, so elsewhere their 0 is filler.
struct requestcase {
    const char *why;
    std::string bytes;
    httpresult result;        // for the whole input
    uint64_t after;    // httpresult::DONE: bytes after the request (the next one's start)
    int error;         // httpresult::MALFORMED: the status to answer
};

// framerequest on every prefix: a proper prefix of a complete request is never DONE with a
// different length, and an error never turns into success when more bytes come.
void checkprefixes(const requestcase &c)
{
    // The full length is left out here because the calling test checks it.
    for (std::size_t cut = 0; cut < c.bytes.size(); ++cut) {
        // A fresh head and total for each cut keep one call's results from hiding what the next
        // call fails to set.
        httphead head;
        uint64_t total = 0;
        httpresult r = framerequest(c.bytes.data(), cut, head, total);
        // A prefix of a good request may be DONE or MORE; an error at any cut fails the row, since
        // the rest of the bytes would have made the request valid.
        if (c.result == httpresult::DONE) {
            // DONE before the last byte is right when another request follows. In the pipelined
            // row each cut from 42 to 58 holds the whole first request, and total must be 42 at
            // all of them, not the cut.
            if (r == httpresult::DONE) {
                EXPECT_EQ(total, c.bytes.size() - c.after) << "cut " << cut;
            } else {
                EXPECT_EQ(r, httpresult::MORE) << "cut " << cut;
            }
        }
        if (c.result == httpresult::MORE) {
            EXPECT_EQ(r, httpresult::MORE) << "cut " << cut;
        }
    }
}

TEST(httpheader, requestframing)
{
    const std::string get = "GET /a HTTP/1.1\r\nHost: localhost:28016\r\n\r\n";
    // The refused length of twenty nines is larger than a uint64_t can hold, so it tests overflow
    // and not just digits. The zero-byte row passes its size to the string constructor because a
    // plain literal would end at the NUL.
    const requestcase cases[] = {
        {"no body fields: the head alone", get, httpresult::DONE, 0, 0},
        {"one blank after the colon", "POST / HTTP/1.1\r\nContent-Length: 10\r\n\r\n0123456789", httpresult::DONE, 0, 0},
        {"no blank after the colon still counts all digits", "POST / HTTP/1.1\r\nContent-Length:10\r\n\r\n0123456789", httpresult::DONE, 0, 0},
        {"two blanks", "POST / HTTP/1.1\r\nContent-Length:  10\r\n\r\n0123456789", httpresult::DONE, 0, 0},
        {"lower-case name", "POST / HTTP/1.1\r\ncontent-length: 3\r\n\r\nabc", httpresult::DONE, 0, 0},
        {"trailing blanks after the value", "POST / HTTP/1.1\r\nContent-Length: 3  \r\n\r\nabc", httpresult::DONE, 0, 0},
        {"body not yet complete", "POST / HTTP/1.1\r\nContent-Length: 10\r\n\r\n01234", httpresult::MORE, 0, 0},
        {"pipelined bytes are not part of the request", get + "GET /b HTTP/1.1\r\n", httpresult::DONE, 17, 0},
        {"chunked followed by the next request",
         "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\nGET / HTTP/1.1\r\n", httpresult::DONE, 16, 0},
        {"chunked with extension and trailer",
         "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n5;x=y\r\nhello\r\n0\r\nX-T: 1\r\n\r\n", httpresult::DONE, 0, 0},
        {"chunked in capitals", "POST / HTTP/1.1\r\nTransfer-Encoding: Chunked\r\n\r\n0\r\n\r\n", httpresult::DONE, 0, 0},
        {"chunked awaiting its trailer", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n", httpresult::MORE, 0, 0},
        {"equal repeated lengths", "POST / HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 1\r\n\r\nx", httpresult::DONE, 0, 0},
        {"no blank line yet", "GET / HTTP/1.1\r\nHost: x\r\n", httpresult::MORE, 0, 0},
        {"length not all digits", "POST / HTTP/1.1\r\nContent-Length: 1x\r\n\r\n", httpresult::MALFORMED, 0, 400},
        {"negative length", "POST / HTTP/1.1\r\nContent-Length: -1\r\n\r\n", httpresult::MALFORMED, 0, 400},
        {"empty length", "POST / HTTP/1.1\r\nContent-Length:\r\n\r\n", httpresult::MALFORMED, 0, 400},
        {"length beyond any count", "POST / HTTP/1.1\r\nContent-Length: 99999999999999999999\r\n\r\n", httpresult::MALFORMED, 0, 400},
        {"disagreeing lengths", "POST / HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nxx", httpresult::MALFORMED, 0, 400},
        {"both length and chunked (smuggling)",
         "POST / HTTP/1.1\r\nContent-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", httpresult::MALFORMED, 0, 400},
        {"coding other than chunked last", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked, gzip\r\n\r\n", httpresult::MALFORMED, 0, 400},
        {"chunk size not hexadecimal", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n\r\n", httpresult::MALFORMED, 0, 400},
        {"chunk size with junk after it", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n5 x\r\nhello\r\n", httpresult::MALFORMED, 0, 400},
        {"chunk size past the bound", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nfffffffffffffffff\r\n", httpresult::MALFORMED, 0, 400},
        {"request line without version", "GET /\r\n\r\n", httpresult::MALFORMED, 0, 400},
        {"request line with an empty target", "GET  HTTP/1.1\r\n\r\n", httpresult::MALFORMED, 0, 400},
        {"blank before the colon", "GET / HTTP/1.1\r\nHost : x\r\n\r\n", httpresult::MALFORMED, 0, 400},
        {"obsolete line folding", "GET / HTTP/1.1\r\nA: b\r\n c\r\n\r\n", httpresult::MALFORMED, 0, 400},
        {"field without colon", "GET / HTTP/1.1\r\nnocolon\r\n\r\n", httpresult::MALFORMED, 0, 400},
        {"zero byte in a value", std::string("GET / HTTP/1.1\r\nA: \0\r\n\r\n", 25), httpresult::MALFORMED, 0, 400},
        // Only origin-form reaches an origin server; the gateway is no forward proxy.
        {"absolute-form target", "GET http://other.example/ HTTP/1.1\r\nHost: localhost:28016\r\n\r\n", httpresult::MALFORMED, 0, 400},
        {"absolute-form naming the gateway itself", "GET http://localhost:28016/ HTTP/1.1\r\n\r\n", httpresult::MALFORMED, 0, 400},
        {"authority-form outside CONNECT", "GET other.example:443 HTTP/1.1\r\n\r\n", httpresult::MALFORMED, 0, 400},
        {"CONNECT", "CONNECT other.example:443 HTTP/1.1\r\nHost: other.example:443\r\n\r\n", httpresult::MALFORMED, 0, 400},
        {"asterisk-form outside OPTIONS", "GET * HTTP/1.1\r\n\r\n", httpresult::MALFORMED, 0, 400},
        {"asterisk-form of OPTIONS", "OPTIONS * HTTP/1.1\r\nHost: localhost:28016\r\n\r\n", httpresult::DONE, 0, 0},
        {"version without digits", "GET / HTTP/x.y\r\n\r\n", httpresult::MALFORMED, 0, 400},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        httphead head;
        uint64_t total = 0;
        httpresult r = framerequest(c.bytes.data(), c.bytes.size(), head, total);
        EXPECT_EQ(r, c.result);
        if (c.result == httpresult::DONE) {
            // The pipelined row has 59 bytes and after is 17, so total must be 42: the second
            // request stays in the buffer for the next call.
            EXPECT_EQ(total, c.bytes.size() - c.after);
        }
        if (c.result == httpresult::MALFORMED) {
            EXPECT_EQ(head.error, c.error);
        }
        checkprefixes(c);
    }
}

// Reads a head whose 7 body bytes are absent. readrequesthead is DONE as soon as the head is
// complete, whereas framerequest answers MORE until the body has arrived too.
TEST(httpheader, requestheadfields)
{
    std::string r = "HEAD /lumekolocal/x HTTP/1.1\r\nContent-Length: 7\r\n\r\n";
    httphead head;
    ASSERT_EQ(readrequesthead(r.data(), r.size(), head), httpresult::DONE);
    EXPECT_TRUE(head.headmethod);
    // The target is given as an offset and a length into the input, here 5 and 14, so it can only
    // be read while the input is still there.
    EXPECT_EQ(std::string(r.data() + head.targetpos, head.targetlen), "/lumekolocal/x");
    EXPECT_EQ(head.headlen, r.size());
    // HEAD does not zero the request's own body length; it is the reply to HEAD that goes without
    // a body.
    EXPECT_EQ(head.bodylength, 7u);
}

// One row of the response table. The mode, body and status are compared only when the result is
// DONE, so the values in the other rows are filler.
struct responsecase {
    const char *why;
    std::string bytes;
    // The reader cannot tell this from the response bytes, so the caller passes it in: with it
    // set, a Content-Length of 500 still frames as a body of 0.
    bool headrequest;
    httpresult result;
    transfermode mode;
    uint64_t body;
    int status;
};

TEST(httpheader, responseframing)
{
    // Responses are framed more leniently than requests: a length next to chunked is refused in a
    // request, but here chunked wins and the length is dropped. COUNTED with 0 stands for no body
    // at all, as for 204, 304 and 100, while UNTIL_CLOSE also carries 0 because the length is
    // unknown.
    const responsecase cases[] = {
        {"counted", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n", false, httpresult::DONE, transfermode::COUNTED, 5, 200},
        {"lower-case length", "HTTP/1.1 200 OK\r\ncontent-length:5\r\n\r\n", false, httpresult::DONE, transfermode::COUNTED, 5, 200},
        {"chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n", false, httpresult::DONE, transfermode::CHUNK_SIZE, 0, 200},
        {"chunked wins over a length", "HTTP/1.1 200 OK\r\nContent-Length: 9\r\nTransfer-Encoding: CHUNKED\r\n\r\n", false,
         httpresult::DONE, transfermode::CHUNK_SIZE, 0, 200},
        {"other coding: until close", "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\n\r\n", false, httpresult::DONE, transfermode::UNTIL_CLOSE, 0, 200},
        {"no framing field: until close", "HTTP/1.0 200 OK\r\nServer: x\r\n\r\n", false, httpresult::DONE, transfermode::UNTIL_CLOSE, 0, 200},
        {"reply to HEAD has no body", "HTTP/1.1 200 OK\r\nContent-Length: 500\r\n\r\n", true, httpresult::DONE, transfermode::COUNTED, 0, 200},
        {"204 has no body", "HTTP/1.1 204 No Content\r\nContent-Length: 5\r\n\r\n", false, httpresult::DONE, transfermode::COUNTED, 0, 204},
        {"304 has no body", "HTTP/1.1 304 Not Modified\r\n\r\n", false, httpresult::DONE, transfermode::COUNTED, 0, 304},
        {"100 interim", "HTTP/1.1 100 Continue\r\n\r\n", false, httpresult::DONE, transfermode::COUNTED, 0, 100},
        {"status line without reason", "HTTP/1.1 200\r\nContent-Length: 0\r\n\r\n", false, httpresult::DONE, transfermode::COUNTED, 0, 200},
        {"incomplete", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n", false, httpresult::MORE, transfermode::COUNTED, 0, 0},
        {"bad length", "HTTP/1.1 200 OK\r\nContent-Length: five\r\n\r\n", false, httpresult::MALFORMED, transfermode::COUNTED, 0, 0},
        {"not a status line", "GARBAGE\r\n\r\n", false, httpresult::MALFORMED, transfermode::COUNTED, 0, 0},
        {"two-digit status", "HTTP/1.1 20 OK\r\n\r\n", false, httpresult::MALFORMED, transfermode::COUNTED, 0, 0},
        {"status line not at the front", "xHTTP/1.1 200 OK\r\n\r\n", false, httpresult::MALFORMED, transfermode::COUNTED, 0, 0},
        {"HTAB in the reason", "HTTP/1.1 200 O\tK\r\nContent-Length: 0\r\n\r\n", false, httpresult::DONE, transfermode::COUNTED, 0, 200},
        // A control byte in the status line would end the line early for a lenient reader
        // and let what follows pass as a field the gateway never saw.
        {"bare LF in the reason", "HTTP/1.1 200 OK\nSet-Cookie: a=1; Path=/\r\nContent-Length: 0\r\n\r\n", false,
         httpresult::MALFORMED, transfermode::COUNTED, 0, 0},
        {"bare CR in the reason", "HTTP/1.1 200 OK\rSet-Cookie: a=1; Path=/\r\nContent-Length: 0\r\n\r\n", false,
         httpresult::MALFORMED, transfermode::COUNTED, 0, 0},
        {"NUL in the reason", std::string("HTTP/1.1 200 O") + '\0' + "K\r\nContent-Length: 0\r\n\r\n", false, httpresult::MALFORMED,
         transfermode::COUNTED, 0, 0},
        {"DEL in the reason", "HTTP/1.1 200 O\x7fK\r\nContent-Length: 0\r\n\r\n", false, httpresult::MALFORMED, transfermode::COUNTED, 0, 0},
        {"escape after the code", "HTTP/1.1 200\x1b\r\nContent-Length: 0\r\n\r\n", false, httpresult::MALFORMED, transfermode::COUNTED, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        httphead head;
        httpresult r = readresponsehead(c.bytes.data(), c.bytes.size(), c.headrequest, head);
        // ASSERT leaves the whole test at the first wrong result, so the rows after it do not run.
        ASSERT_EQ(r, c.result);
        if (r == httpresult::DONE) {
            EXPECT_EQ(head.mode, c.mode);
            EXPECT_EQ(head.bodylength, c.body);
            EXPECT_EQ(head.status, c.status);
            // Holds because each DONE row is a head with nothing after it; a row with body bytes
            // would need its own expected length.
            EXPECT_EQ(head.headlen, c.bytes.size());
        }
        // Refused rows must answer MORE here as well: the head is not judged until its blank line
        // is complete, so even the row that is no status line waits for its last LF. This needs
        // the blank line to be the end of every row.
        for (std::size_t cut = 0; cut < c.bytes.size(); ++cut)
            EXPECT_EQ(readresponsehead(c.bytes.data(), cut, c.headrequest, head), httpresult::MORE) << cut;
    }
}

TEST(httpheader, chunkpieces)
{
    struct piececase {
        const char *why;
        std::string bytes;
        transfermode mode;
        httpresult result;
        // The bytes the whole piece takes up, including those still to come. The size line "a"
        // with its CRLF is 3 bytes, then 10 of data and 2 of closing CRLF, so piece is 15 though
        // only 3 bytes are given.
        uint64_t piece;
        // The mode moves on only with DONE: a zero size line leads to the trailer, and the
        // trailer's blank line leads to COUNTED. MORE and MALFORMED must leave it as it was, so
        // that the same call can be repeated with more bytes.
        transfermode nextmode;
    };
    // The two rows that are too long contain no CRLF, so the bounds must apply while the line is
    // still open; otherwise the answer would be MORE and the caller would go on buffering. In the
    // trailer row, 6 + 6 + 2 makes 14 and the bytes of "next" are left alone.
    const piececase cases[] = {
        {"size line with its data and CRLF", "a\r\n", transfermode::CHUNK_SIZE, httpresult::DONE, 3 + 10 + 2, transfermode::CHUNK_SIZE},
        {"upper-case hex and extension", "1F;name=\"v\"\r\n", transfermode::CHUNK_SIZE, httpresult::DONE, 13 + 31 + 2, transfermode::CHUNK_SIZE},
        {"zero size line", "0\r\n", transfermode::CHUNK_SIZE, httpresult::DONE, 3, transfermode::CHUNK_TRAILER},
        {"size line split", "1", transfermode::CHUNK_SIZE, httpresult::MORE, 0, transfermode::CHUNK_SIZE},
        {"empty trailer", "\r\n", transfermode::CHUNK_TRAILER, httpresult::DONE, 2, transfermode::COUNTED},
        {"trailer lines", "A: 1\r\nB: 2\r\n\r\nnext", transfermode::CHUNK_TRAILER, httpresult::DONE, 14, transfermode::COUNTED},
        {"trailer incomplete", "A: 1\r\n", transfermode::CHUNK_TRAILER, httpresult::MORE, 0, transfermode::CHUNK_TRAILER},
        {"size line starting with a blank", " 5\r\n", transfermode::CHUNK_SIZE, httpresult::MALFORMED, 0, transfermode::CHUNK_SIZE},
        {"size line starting with junk is refused before its CRLF", "x", transfermode::CHUNK_SIZE, httpresult::MALFORMED, 0, transfermode::CHUNK_SIZE},
        {"size line too long", "1;" + std::string(HTTP_CHUNK_LINE_MAX, 'e'), transfermode::CHUNK_SIZE, httpresult::MALFORMED, 0, transfermode::CHUNK_SIZE},
        {"trailer too long", std::string(HTTP_TRAILER_MAX + 10, 'a'), transfermode::CHUNK_TRAILER, httpresult::MALFORMED, 0, transfermode::CHUNK_TRAILER},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        // nextchunkpiece changes the mode in place, so it works on a copy and the row keeps its
        // starting value.
        transfermode mode = c.mode;
        uint64_t piece = 0;
        EXPECT_EQ(nextchunkpiece(c.bytes.data(), c.bytes.size(), mode, piece), c.result);
        if (c.result == httpresult::DONE) {
            EXPECT_EQ(piece, c.piece);
        }
        EXPECT_EQ(mode, c.nextmode);
    }
}

TEST(httpheader, fieldtableignorescaseandstartline)
{
    // "Host:" inside the request target must not be taken for a field.
    std::string h = "GET /Host:x HTTP/1.1\r\nX-A: 1\r\nhOsT:  example:80 \r\nHost: second\r\n\r\n";
    httphead head;
    // The table borrows from h, so h must outlive it and must not be changed while it is in use.
    httpfields table;
    ASSERT_EQ(readrequesthead(h.data(), h.size(), head, &table), httpresult::DONE);
    // X-A and the two Host fields, in the order they arrived; repeated names keep an entry each,
    // and the request line has none.
    ASSERT_EQ(table.count, 3u);
    std::size_t first = table.find("Host");
    ASSERT_LT(first, table.count);
    // The value comes without its two leading blanks and its trailing one.
    EXPECT_EQ(table.at[first].value, "example:80");
    // Starting one past the last hit is how a caller walks through repeated fields.
    std::size_t second = table.find("Host", first + 1);
    ASSERT_LT(second, table.count);
    EXPECT_EQ(table.at[second].value, "second");
    // A miss is reported as count, which is why hits are tested with less-than. Here the search
    // also starts at count, 3, and must simply find nothing.
    EXPECT_EQ(table.find("Host", second + 1), table.count);
    // Names must match in full: "X" is a prefix of "X-A" but not the same field.
    EXPECT_EQ(table.find("X"), table.count);
    // The views are the buffer's own bytes, not copies.
    EXPECT_EQ(table.at[0].name.data(), h.data() + h.find("X-A"));
}

// A head is refused past HTTP_FIELDS_MAX fields rather than tabulated in part: a request
// like a head too large for the buffer (431), a response as unreadable.
TEST(httpheader, fieldsbeyondthetablearerefused)
{
    // Builds n fields with different names, from X-0 upwards, so no rule on repeated fields can
    // interfere with the count.
    auto fields = [](std::size_t n) {
        std::string f;
        for (std::size_t i = 0; i < n; ++i)
            f += "X-" + std::to_string(i) + ": v\r\n";
        return f;
    };
    // One below the limit both heads fit, at the limit only the request does, and one above
    // neither does, because the response adds its Content-Length to the n fields.
    for (std::size_t n : {HTTP_FIELDS_MAX - 1, HTTP_FIELDS_MAX, HTTP_FIELDS_MAX + 1}) {
        SCOPED_TRACE(n);
        const bool fits = n <= HTTP_FIELDS_MAX;
        std::string request = "GET / HTTP/1.1\r\n" + fields(n) + "\r\n";
        std::string response = "HTTP/1.1 200 OK\r\n" + fields(n) + "Content-Length: 0\r\n\r\n";
        httphead head;
        httpfields table;
        EXPECT_EQ(readrequesthead(request.data(), request.size(), head, &table),
                  fits ? httpresult::DONE : httpresult::MALFORMED);
        // Checked before head is used again for the response. The 431 tells too many fields apart
        // from a badly formed request, which gets 400.
        EXPECT_EQ(head.error, fits ? 0 : 431);
        if (fits) {
            EXPECT_EQ(table.count, n);
        }
        // The response carries one field more than the request (its length).
        EXPECT_EQ(readresponsehead(response.data(), response.size(), false, head, &table),
                  n + 1 <= HTTP_FIELDS_MAX ? httpresult::DONE : httpresult::MALFORMED);
        // The local channel frames without a table and must refuse the same requests.
        uint64_t total = 0;
        EXPECT_EQ(framerequest(request.data(), request.size(), head, total),
                  fits ? httpresult::DONE : httpresult::MALFORMED);
    }
}

// The search carried over receives finds the same end as one search over the whole input,
// wherever the input is cut into two receives or fed one byte at a time, and never looks
// at a byte twice more than the three a blank line can straddle.
TEST(httpheader, headendsearchresumes)
{
    // Only CR LF CR LF ends a head here. In the lone CR row the match begins at the second CR, so
    // a search that gives up on the first one would miss it.
    const struct {
        const char *why;
        std::string bytes;
    } rows[] = {
        {"plain head", "GET / HTTP/1.1\r\nHost: a\r\n\r\nbody"},
        {"blank line after a lone CR LF CR", "GET / HTTP/1.1\r\nA: \r\r\n\r\n"},
        {"no blank line at all", "GET / HTTP/1.1\r\nA: b\r\n\r"},
        {"LF LF is no blank line here", "GET / HTTP/1.1\n\n\r\n"},
        {"only the blank line", "\r\n\r\n"},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.why);
        // This is 0 for the rows without a blank line, so the comparisons below also prove that a
        // resumed search does not invent an end.
        const std::size_t whole = findheadend(r.bytes.data(), r.bytes.size());
        for (std::size_t cut = 0; cut <= r.bytes.size(); ++cut) {
            // Starts at 0 for each cut; the first call moves it forward and the second goes on
            // from there.
            std::size_t scanned = 0;
            std::size_t end = findheadend(r.bytes.data(), cut, scanned);
            if (end == 0) {
                EXPECT_LE(scanned, cut);
                // The cut may fall inside the blank line. With only the blank line and a cut of 3,
                // the first call has seen CR LF CR; had it set scanned to 3, this call would see
                // just the last LF and miss the end.
                end = findheadend(r.bytes.data(), r.bytes.size(), scanned);
            }
            EXPECT_EQ(end, whole) << "cut " << cut;
        }
        std::size_t scanned = 0, end = 0;
        // Starts with no bytes at all, which must count as not found, and stops at the first hit.
        for (std::size_t have = 0; have <= r.bytes.size() && end == 0; ++have) {
            end = findheadend(r.bytes.data(), have, scanned);
            if (end == 0) {
                // Together with the search's own result this bounds the repeated work: after 10
                // bytes scanned must be at least 7, so no more than the last three are looked at
                // again.
                EXPECT_GE(scanned + 3, have) << "have " << have;
            }
        }
        EXPECT_EQ(end, whole);
    }
}

} // namespace

// The request side of the search refuses a bare LF at once, fed whole or a byte at a time,
// and finds the same end as findheadend where every line ends in CRLF.
TEST(httpheader, requestendrefusesbarelf)
{
    // An LF is bare when the byte before it is not CR, so in CR LF LF CR LF the second LF is
    // refused even though a CRLF stands on each side. A CR without its LF is no reason to refuse
    // at this stage.
    const struct {
        const char *why;
        std::string bytes;
        httpresult result;
    } rows[] = {
        {"CRLF lines", "GET / HTTP/1.1\r\nHost: a\r\n\r\nbody", httpresult::DONE},
        {"LF-only line ends", "GET / HTTP/1.1\nHost: a\n\n", httpresult::MALFORMED},
        {"a bare LF after CRLF lines", "GET / HTTP/1.1\r\nHost: a\n\r\n", httpresult::MALFORMED},
        {"LF CRLF cannot make a blank line", "GET / HTTP/1.1\r\n\n\r\n", httpresult::MALFORMED},
        {"a lone CR is left to the head reader", "GET / HTTP/1.1\r\nA: \r\r\n\r\n", httpresult::DONE},
        {"no blank line yet", "GET / HTTP/1.1\r\nHost: a\r\n", httpresult::MORE},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.why);
        // Both are set by the call: scanned carries the search position from one call to the next,
        // and headlen receives the length of the head.
        std::size_t scanned = 0, headlen = 0;
        EXPECT_EQ(findrequestend(r.bytes.data(), r.bytes.size(), scanned, headlen), r.result);
        if (r.result == httpresult::DONE) {
            EXPECT_EQ(headlen, findheadend(r.bytes.data(), r.bytes.size()));
        }
        // The search over the whole input has moved scanned, so the bytewise run must begin again
        // from 0 or it would skip the bytes it is meant to feed.
        scanned = 0;
        httpresult fed = httpresult::MORE;
        std::size_t bytewise = 0;
        // Stops at the first answer other than MORE, so bytes after that are never fed, while the
        // row without a blank line runs to its last byte.
        for (std::size_t have = 1; have <= r.bytes.size() && fed == httpresult::MORE; ++have)
            fed = findrequestend(r.bytes.data(), have, scanned, bytewise);
        EXPECT_EQ(fed, r.result);
        // Both lengths began at 0, so for rows that are not DONE this checks that the two ways of
        // feeding leave the same value behind.
        EXPECT_EQ(bytewise, headlen);
    }
}
