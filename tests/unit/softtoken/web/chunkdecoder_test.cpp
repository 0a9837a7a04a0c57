/*
 * Runs one table of chunked bodies through chunkdecoder, whole, cut in two at many points and byte
 * by byte, and expects the same outcome each time. decode plays the receiver: it hands over the
 * pieces in order, gathers the data and notes where the body ended, and expectcase compares that
 * with the table row. The last test sends the same rows through framerequest behind a request
 * head, so that both ways of reading a request stay in agreement.
 */
#include "softtoken/web/chunkdecoder.h"
#include "softtoken/web/httpframe.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct outcome {
    chunkstep step = chunkstep::needmore;
    std::string body;
    size_t consumed = 0; // with complete: bytes of the input the body took
    int errorstatus = 0;
};

// Feeds input in pieces cut at the given offsets, as the token sees it across pieces.
outcome decode(const std::string &input, size_t limit, const std::vector<size_t> &cuts)
{
    chunkdecoder d;
    d.begin(limit);
    outcome o;
    size_t from = 0;
    std::vector<size_t> ends(cuts);
    // The cuts must be ascending and within the input. The end of the input closes the last piece,
    // so an empty list means one whole piece, and a cut at 0 or at the end adds an empty piece
    // that the decoder must take without harm.
    ends.push_back(input.size());
    for (size_t to : ends) {
        bytecursor in(std::string_view(input).substr(from, to - from));
        // One input piece can hold several runs of data, so next is called until it reports
        // something other than data.
        for (;;) {
            bytecursor piece;
            o.step = d.next(in, piece, o.errorstatus);
            if (o.step != chunkstep::data)
                break;
            o.body.append(piece.text());
        }
        // in.len is what the decoder left unread in this piece. For "bytes after the body are
        // left" the input is 15 bytes and 4 remain, so consumed is 0 + (15 - 0 - 4) = 11.
        if (o.step == chunkstep::complete)
            o.consumed = from + (to - from - in.len);
        // Complete and error are final: the decoder is not called again, and later pieces are not
        // fed.
        if (o.step != chunkstep::needmore)
            break;
        from = to;
    }
    return o;
}

struct chunkcase {
    const char *why;
    std::string input;
    size_t limit;
    chunkstep step;
    std::string body;     // with complete
    size_t consumed;      // with complete; 0 = the whole input
    int errorstatus;      // with error
};

// The size line is 63 bytes long without its CRLF, the longest that is accepted. One more x makes
// 64 and must give 400.
const std::string line63 = "1;" + std::string(61, 'x');

// Malformed framing gives 400, a body over the limit 413 and an overlong trailer section 431. The
// limit is judged from the size line, before the data arrives: with limit 5, a second chunk of 3
// after the first makes 6 and is refused though none of its bytes were sent.
const chunkcase CASES[] = {
    {"one chunk", "3\r\nabc\r\n0\r\n\r\n", 100, chunkstep::complete, "abc", 0, 0},
    {"empty body", "0\r\n\r\n", 100, chunkstep::complete, "", 0, 0},
    {"several chunks, hex of both cases", "a\r\n0123456789\r\nB\r\nabcdefghijk\r\n0\r\n\r\n", 100, chunkstep::complete,
     "0123456789abcdefghijk", 0, 0},
    {"extensions and blanks around the size", " 3 ;x=y\r\nabc\r\n0;z\r\n\r\n", 100, chunkstep::complete, "abc", 0, 0},
    {"eight digits", "00000003\r\nabc\r\n0\r\n\r\n", 100, chunkstep::complete, "abc", 0, 0},
    {"trailer fields skipped", "1\r\nx\r\n0\r\nT: 1\r\nU: 2\r\n\r\n", 100, chunkstep::complete, "x", 0, 0},
    {"a CR before the CRLF is a trailer line, not the end", "0\r\n\r\r\n\r\n", 100, chunkstep::complete, "", 0, 0},
    {"bytes after the body are left", "1\r\nx\r\n0\r\n\r\nPOST", 100, chunkstep::complete, "x", 11, 0},
    {"the longest size line", line63 + "\r\nx\r\n0\r\n\r\n", 100, chunkstep::complete, "x", 0, 0},
    {"exactly the limit", "5\r\nabcde\r\n0\r\n\r\n", 5, chunkstep::complete, "abcde", 0, 0},
    {"unfinished chunk", "5\r\nab", 100, chunkstep::needmore, "", 0, 0},
    {"no last chunk yet", "1\r\nx\r\n", 100, chunkstep::needmore, "", 0, 0},
    {"trailer not ended", "0\r\nT: 1\r\n", 100, chunkstep::needmore, "", 0, 0},
    {"half a chunk end is not judged yet", "1\r\nxX", 100, chunkstep::needmore, "", 0, 0},
    {"nine digits", "000000003\r\nabc\r\n0\r\n\r\n", 100, chunkstep::error, "", 0, 400},
    {"not hex", "zz\r\n", 100, chunkstep::error, "", 0, 400},
    {"no digits before the extension", ";x\r\n", 100, chunkstep::error, "", 0, 400},
    {"blank between digits", "1 2\r\n", 100, chunkstep::error, "", 0, 400},
    {"lone LF inside the size line", "3\nabc\r\n", 100, chunkstep::error, "", 0, 400},
    {"a size line one byte too long", line63 + "x\r\nx\r\n0\r\n\r\n", 100, chunkstep::error, "", 0, 400},
    {"an endless size line", std::string(100, '0'), 100, chunkstep::error, "", 0, 400},
    {"chunk data longer than its size", "1\r\nab\r\n0\r\n\r\n", 100, chunkstep::error, "", 0, 400},
    {"one chunk over the limit", "6\r\n", 5, chunkstep::error, "", 0, 413},
    {"chunks adding up to over the limit", "3\r\nabc\r\n3\r\n", 5, chunkstep::error, "", 0, 413},
    {"a trailer section longer than a head", "0\r\n" + std::string(HTTP_HEAD_MAX + 1, 'T'), 100, chunkstep::error, "", 0,
     431},
};

void expectcase(const chunkcase &c, const outcome &o)
{
    ASSERT_EQ(static_cast<int>(o.step), static_cast<int>(c.step));
    // The body is compared only when complete, since an unfinished or refused input may already
    // have delivered some data, such as the "ab" of "5\r\nab".
    if (c.step == chunkstep::complete) {
        EXPECT_EQ(o.body, c.body);
        EXPECT_EQ(o.consumed, c.consumed ? c.consumed : c.input.size());
    }
    if (c.step == chunkstep::error) {
        EXPECT_EQ(o.errorstatus, c.errorstatus);
    }
}

} // namespace

TEST(chunkdecoder, whole)
{
    for (const chunkcase &c : CASES) {
        SCOPED_TRACE(c.why);
        expectcase(c, decode(c.input, c.limit, {}));
    }
}

TEST(chunkdecoder, splitateverypoint)
{
    for (const chunkcase &c : CASES) {
        SCOPED_TRACE(c.why);
        // Short inputs are cut at each offset, both ends included. Inputs over 200 bytes, which
        // only the oversized trailer can be, move in steps of 97, because each cut decodes the
        // whole input again.
        for (size_t cut = 0; cut <= c.input.size(); cut += c.input.size() > 200 ? 97 : 1) {
            SCOPED_TRACE(cut);
            expectcase(c, decode(c.input, c.limit, {cut}));
        }
    }
}

TEST(chunkdecoder, bytebybyte)
{
    for (const chunkcase &c : CASES) {
        SCOPED_TRACE(c.why);
        std::vector<size_t> cuts;
        for (size_t k = 1; k < c.input.size(); ++k)
            cuts.push_back(k);
        expectcase(c, decode(c.input, c.limit, cuts));
    }
}

// The whole-request framing uses the same decoder: a chunked request gives the same body
// and end as the streamed one.
TEST(chunkdecoder, framingagrees)
{
    const std::string head = "POST /a HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n";
    for (const chunkcase &c : CASES) {
        // framerequest is given no limit here, so rows that depend on a smaller one would not get
        // the result they list.
        if (c.limit != 100)
            continue;
        SCOPED_TRACE(c.why);
        httprequest req;
        const framestatus s = framerequest(head + c.input, req);
        if (c.step == chunkstep::complete) {
            ASSERT_EQ(s, framestatus::complete);
            EXPECT_EQ(req.body, c.body);
            // consumed counts from the start of the request, so the 48 bytes of head are added:
            // the row that leaves "POST" unread ends at 48 + 11 = 59.
            EXPECT_EQ(req.consumed, head.size() + (c.consumed ? c.consumed : c.input.size()));
        } else if (c.step == chunkstep::error) {
            ASSERT_EQ(s, framestatus::error);
            EXPECT_EQ(req.errorstatus, c.errorstatus);
        } else {
            EXPECT_EQ(s, framestatus::needmore);
        }
    }
}
