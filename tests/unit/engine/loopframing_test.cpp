// Framing through the real loop: every response case is handed to the slot whole and cut
// at every point (each cut arrives in its own channel read), and request cases arrive in
// separate receives. What reaches the browser, and whether the connection stays, is checked.
#include "loopfixture.h"

#include "common/netio.h"
#include "gateway/engine/ownreplies.h"
#include "gateway/token/gatesettings.h"

#include <chrono>
#include <cstdio>
#include <thread>

namespace {

const std::string GET = "GET / HTTP/1.1\r\nHost: localhost:28016\r\n\r\n";
const std::string OK = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
const std::string NEXT = "GET /next HTTP/1.1\r\n\r\n";
const std::string NEXTREPLY = "HTTP/1.1 204 No Content\r\n\r\n";

enum after { KEEP, CLOSE };

struct responsecase {
    const char *why;
    std::string request;
    std::string reply;
    std::string expected; // what the browser receives; empty: the reply unchanged
    after then;
    bool endafter;        // the channel's data ends after the reply
};

using loopframing = loopfixture;

TEST_F(loopframing, responsesWholeAndAtEveryCut)
{
    const std::string chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n3;e=1\r\nabc\r\n0\r\n\r\n";
    const std::string head502 = std::string(ownreplytext(502));
    const responsecase cases[] = {
        {"length after one blank", GET, "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", "", KEEP, false},
        {"length without a blank", GET, "HTTP/1.1 200 OK\r\nContent-Length:5\r\n\r\nhello", "", KEEP, false},
        {"length after two blanks", GET, "HTTP/1.1 200 OK\r\nContent-Length:  5\r\n\r\nhello", "", KEEP, false},
        {"length in lower case", GET, "HTTP/1.1 200 OK\r\ncontent-length: 5\r\n\r\nhello", "", KEEP, false},
        {"chunked in pieces", GET, chunked, "", KEEP, false},
        {"chunked in capitals with trailers", GET,
         "HTTP/1.1 200 OK\r\ntransfer-encoding: Chunked\r\n\r\n2\r\nok\r\n0\r\nX-A: 1\r\nX-B: 2\r\n\r\n", "", KEEP, false},
        {"chunked wins over a length", GET,
         "HTTP/1.1 200 OK\r\nContent-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n", "", KEEP, false},
        {"no body", GET, "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", "", KEEP, false},
        {"204 ignores its length", GET, "HTTP/1.1 204 No Content\r\nContent-Length: 5\r\n\r\n", "", KEEP, false},
        {"HEAD reply with a length", "HEAD / HTTP/1.1\r\n\r\n", "HTTP/1.1 200 OK\r\nContent-Length: 500\r\n\r\n", "", KEEP, false},
        {"100 Continue, then the reply", GET,
         "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", "", KEEP, false},
        {"delimited by the end of the data", GET, "HTTP/1.0 200 OK\r\nServer: x\r\n\r\nall of it, to the end", "", CLOSE, true},
        {"blanks before the colon: forwarded mended", GET, "HTTP/1.1 200 OK\r\nContent-Length :\t2\r\nX-A : b\r\n\r\nok",
         "HTTP/1.1 200 OK\r\nContent-Length:\t2\r\nX-A: b\r\n\r\nok", KEEP, false},
        {"a list of one length: forwarded as the length", GET, "HTTP/1.1 200 OK\r\nContent-Length: 2, 2\r\n\r\nok",
         "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", KEEP, false},
        {"folded field: joined with a blank", GET, "HTTP/1.1 200 OK\r\nX-A: one\r\n  two\r\nContent-Length:\r\n 2\r\n\r\nok",
         "HTTP/1.1 200 OK\r\nX-A: one two\r\nContent-Length: 2\r\n\r\nok", KEEP, false},
        {"a list of differing lengths: 502", GET, "HTTP/1.1 200 OK\r\nContent-Length: 2, 3\r\n\r\nok", head502, CLOSE, false},
        {"bad length: the gateway's own 502", GET, "HTTP/1.1 200 OK\r\nContent-Length: 5x\r\n\r\nhello", head502, CLOSE, false},
        {"not a status line: 502", GET, "SSH-2.0-x\r\n\r\n", head502, CLOSE, false},
        {"head cut off by the end of the data: 502", GET, "HTTP/1.1 200 OK\r\nContent-Le", head502, CLOSE, true},
        {"bad chunk size: the head, then the close", GET, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n", CLOSE, false},
        {"counted body cut off by the end of the data", GET, "HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\nshort",
         "HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\nshort", CLOSE, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        std::string expected = c.expected.empty() ? c.reply : c.expected;
        for (std::size_t cut = 0; cut < c.reply.size(); ++cut) {
            SCOPED_TRACE(cut);
            std::vector<std::string> pieces{c.reply};
            if (cut > 0)
                pieces = {c.reply.substr(0, cut), c.reply.substr(cut)};
            gate0.script(pieces, c.endafter);
            int fd = client();
            sendtext(fd, c.request);
            if (c.then == KEEP) {
                ASSERT_EQ(readn(fd, expected.size()), expected);
                gate0.script({NEXTREPLY});
                sendtext(fd, NEXT);
                ASSERT_EQ(readn(fd, NEXTREPLY.size()), NEXTREPLY);
            } else {
                bool closed = false;
                ASSERT_EQ(readtoend(fd, closed), expected);
                ASSERT_TRUE(closed);
            }
            netio::closefd(fd);
        }
    }
}

struct requestcase {
    const char *why;
    std::vector<std::string> sends; // each in its own receive
    std::string passed;             // what the channel must receive
    std::size_t replies;            // requests the channel answers
};

TEST_F(loopframing, requestsInSeparateReceives)
{
    const std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
    const std::string counted = "POST /f HTTP/1.1\r\nContent-Length: 10\r\n\r\n";
    const std::string chunkhead = "POST /c HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n";
    const requestcase cases[] = {
        {"head in three pieces", {"GET /a HT", "TP/1.1\r\nHost: local", "host:28016\r\n\r\n"},
         "GET /a HTTP/1.1\r\nHost: localhost:28016\r\n\r\n", 1},
        {"a 10-byte body in two receives", {counted + "01234", "56789"}, counted + "0123456789", 1},
        {"chunked, size line split across receives", {chunkhead + "1", "0\r\n0123456789abcdef\r\n", "0\r\n\r\n"},
         chunkhead + "10\r\n0123456789abcdef\r\n0\r\n\r\n", 1},
        {"chunked with a trailer", {chunkhead + "3\r\nabc\r\n0\r\nX-T", ": 1\r\n\r\n"}, chunkhead + "3\r\nabc\r\n0\r\nX-T: 1\r\n\r\n", 1},
        {"empty lines before the request line are dropped", {"\r\n", "GET /e HTTP/1.1\r\n\r\n"}, "GET /e HTTP/1.1\r\n\r\n", 1},
        {"pipelined: two requests in one send", {"GET /1 HTTP/1.1\r\n\r\nGET /2 HTTP/1.1\r\n\r\n"},
         "GET /1 HTTP/1.1\r\n\r\nGET /2 HTTP/1.1\r\n\r\n", 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        gate0.clearcounts();
        std::string before = gate0.received();
        if (c.replies == 2) {
            gate0.script({reply}, false, 19);
            gate0.script({reply}, false, 19);
        } else {
            gate0.script({reply}, false, c.passed.size());
        }
        int fd = client();
        for (const auto &s : c.sends) {
            sendtext(fd, s);
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
        }
        std::string all;
        for (std::size_t i = 0; i < c.replies; ++i)
            all += reply;
        EXPECT_EQ(readn(fd, all.size()), all);
        EXPECT_EQ(gate0.received().substr(before.size()), c.passed);
        // The channel hears of each request's end once, right after its last byte.
        std::vector<std::size_t> ends;
        for (std::size_t i = 1; i <= c.replies; ++i)
            ends.push_back(before.size() + c.passed.size() * i / c.replies);
        EXPECT_EQ(gate0.writtenends(), ends);
        netio::closefd(fd);
    }
}

TEST_F(loopframing, badRequestsAreRefused)
{
    const std::string bad400 = std::string(ownreplytext(400));
    const struct {
        const char *why;
        std::string request;
    } cases[] = {
        {"length not all digits", "POST / HTTP/1.1\r\nContent-Length: 1x\r\n\r\n"},
        {"length and chunked together", "POST / HTTP/1.1\r\nContent-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n"},
        {"chunk size that is not hexadecimal", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n\r\n"},
        {"two Host fields", "GET / HTTP/1.1\r\nHost: localhost:28016\r\nHost: localhost:28016\r\n\r\n"},
        {"no request line", "hello\r\n\r\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        int fd = client();
        sendtext(fd, c.request);
        bool closed = false;
        EXPECT_EQ(readtoend(fd, closed), bad400);
        EXPECT_TRUE(closed);
        netio::closefd(fd);
    }
}

TEST_F(loopframing, oversizedHeadsAreRefused)
{
    // A request head that cannot fit the slot's buffer: 431, never a stuck slot.
    int fd = client();
    sendtext(fd, "GET / HTTP/1.1\r\nX-Big: " + std::string(40000, 'a'));
    bool closed = false;
    EXPECT_EQ(readtoend(fd, closed), std::string(ownreplytext(431)));
    EXPECT_TRUE(closed);
    netio::closefd(fd);
    // A head that fits but would not after its names were rewritten: refused the same way.
    gatesettings names = initialgatesettings();
    std::snprintf(names.localaddress, sizeof names.localaddress, "%s", std::string(255, 'n').c_str());
    writegatesettings(names);
    std::string grows = "GET / HTTP/1.1\r\n";
    while (grows.size() < 30000)
        grows += "X-Name: localhost:28016\r\n";
    fd = client();
    sendtext(fd, grows + "\r\n");
    EXPECT_EQ(readtoend(fd, closed), std::string(ownreplytext(431)));
    EXPECT_TRUE(closed);
    netio::closefd(fd);
    EXPECT_EQ(gate0.received(), "");
    resetgatesettings();
    // A response head that cannot fit: 502.
    gate0.script({"HTTP/1.1 200 OK\r\nX-Big: " + std::string(40000, 'b')});
    fd = client();
    sendtext(fd, GET);
    EXPECT_EQ(readtoend(fd, closed), std::string(ownreplytext(502)));
    EXPECT_TRUE(closed);
    netio::closefd(fd);
}

TEST_F(loopframing, headsGrowingBesideAFullBufferOfBodyAreRewritten)
{
    // The rewriting may lengthen a head while the buffer is already full of body bytes that
    // came with it; that must not decide whether a message gets through.
    gatesettings names = initialgatesettings();
    std::snprintf(names.localaddress, sizeof names.localaddress, "%s", "g.ex");
    writegatesettings(names);
    bool closed = false;

    // Response: handed over in one piece, so the slot's buffer fills at once. The absolute
    // Location grows by 11 bytes when it is pointed back at the local address.
    const std::string body(40000, 'r');
    const std::string head = "HTTP/1.1 302 Found\r\nLocation: https://g.ex/next\r\nContent-Length: 40000\r\n\r\n";
    const std::string seen = "HTTP/1.1 302 Found\r\nLocation: https://localhost:28016/next\r\nContent-Length: 40000\r\n\r\n";
    gate0.script({head + body});
    int fd = client();
    sendtext(fd, GET);
    EXPECT_EQ(readn(fd, seen.size() + body.size()), seen + body);
    netio::closefd(fd);

    // Request: a large upload whose head names the local address; the body arrives with it.
    const std::string upload(100000, 'u');
    const std::string reqhead = "POST /lumekolocal/up HTTP/1.1\r\nHost: localhost:28016\r\nContent-Length: 100000\r\n\r\n";
    const std::string passed = "POST /lumekolocal/up HTTP/1.1\r\nHost: g.ex\r\nContent-Length: 100000\r\n\r\n";
    local.script({OK}, false, passed.size() + upload.size());
    fd = client();
    sendtext(fd, reqhead + upload);
    EXPECT_EQ(readtoend(fd, closed), framerefused(OK));
    netio::closefd(fd);
    EXPECT_EQ(local.received(), passed + upload);
    resetgatesettings();
}

} // namespace

namespace {

TEST_F(loopframing, repliesThatLeaveTheChannelOutOfStepClose)
{
    // Bytes beyond the framed reply, or a switch of protocols: the reply is delivered, the
    // channel is reset (abort) and the browser connection ends.
    const struct {
        const char *why;
        std::string reply;
        std::string delivered;
    } rows[] = {
        {"bytes after the reply", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nokEXTRA", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"},
        {"101 Switching Protocols", "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n\r\n",
         "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n\r\n"},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.why);
        gate0.clearcounts();
        gate0.script({r.reply});
        int fd = client();
        sendtext(fd, GET);
        bool closed = false;
        EXPECT_EQ(readtoend(fd, closed), r.delivered);
        EXPECT_TRUE(closed);
        netio::closefd(fd);
        EXPECT_TRUE(eventually([&] { return gate0.resets(1) == 1; }));
        EXPECT_EQ(gate0.resets(0), 0);
    }
}

} // namespace
