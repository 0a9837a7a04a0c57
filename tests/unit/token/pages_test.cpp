// The error-page catalogue: every reply's length field matches its page, and one page is
// compared byte for byte with the text written out by hand.
#include "common/codepage.h"
#include "gateway/token/pages.h"
#include "gateway/token/tokenresults.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

const int CODES[PAGE_COUNT] = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110,
                               120, 130, 140, 150, 160, 170, 180, 200, 210, 230, 240};

TEST(pages, everyreplycarriesitspagelength)
{
    std::set<std::string> distinct;
    for (int code : CODES) {
        SCOPED_TRACE(code);
        char buffer[PAGE_REPLY_MAX];
        int n = makepagereply(buffer, sizeof buffer, code);
        ASSERT_GT(n, 0);
        std::string reply(buffer, static_cast<std::size_t>(n));
        std::size_t headend = reply.find("\r\n\r\n");
        ASSERT_NE(headend, std::string::npos);
        std::string body = reply.substr(headend + 4);
        EXPECT_NE(reply.find("\r\nContent-Length: " + std::to_string(body.size()) + "\r\n"), std::string::npos);
        char code4[8];
        std::snprintf(code4, sizeof code4, "%04d. ", code);
        EXPECT_NE(body.find(code4), std::string::npos);
        EXPECT_EQ(body.substr(body.size() - 14), "</BODY></HTML>");
        // Windows-1251: one byte per letter, never a UTF-8 sequence.
        EXPECT_EQ(body.find("\xD0"), std::string::npos);
        std::size_t pagelen = 0;
        ASSERT_NE(pagebytes(code, pagelen), nullptr);
        EXPECT_EQ(pagelen, body.size());
        distinct.insert(body);
    }
    EXPECT_EQ(distinct.size(), static_cast<std::size_t>(PAGE_COUNT));
}

TEST(pages, page0080bytebybyte)
{
    const std::string page = utf8toansi(
        "<HTML><HEAD><META HTTP-EQUIV=\"PRAGMA\" CONTENT=\"NO-CACHE\"><META HTTP-EQUIV=\"CACHE-CONTROL\" "
        "CONTENT=\"NO-CACHE\"><META HTTP-EQUIV=\"EXPIRES\" CONTENT=\"0\"><TITLE>Lumeko.local - Ошибка TLS</TITLE>"
        "</HEAD><BODY><table width=99% cellpadding='0' cellspacing='0' border='0'><tr><td></td><td width=1200px "
        "height=90px><img src=/lumekolocal/logo.png height=89px></img></td></tr></table><br><br><h2>Ошибка TLS "
        "соединения.</h2><br>0080. Срок действия сертификата сервера истек</BODY></HTML>");
    const std::string expected = "HTTP/1.1 200 OK\r\nServer: DOZ_Erizu/1.0\r\nContent-type: text/html\r\n"
                                 "Content-Language: ru\r\nContent-Length: " +
                                 std::to_string(page.size()) +
                                 "\r\nCache-Control: no-store, no-cache, must-revalidate, post-check=0, "
                                 "pre-check=0\r\n\r\n" +
                                 page;
    char buffer[PAGE_REPLY_MAX];
    int n = makepagereply(buffer, sizeof buffer, PAGE_0080);
    EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(n)), expected);
}

TEST(pages, unknownandtoosmall)
{
    char buffer[PAGE_REPLY_MAX];
    EXPECT_EQ(makepagereply(buffer, sizeof buffer, 190), 0);
    EXPECT_EQ(makepagereply(buffer, 100, PAGE_0010), 0);
    // Handshake results map through the table; those outside it serve no page.
    const int results[][2] = {{12, 10}, {13, 20}, {20, 30}, {27, 100}, {40, 110}, {46, 170}, {48, 180},
                              {14, 0},  {30, 0},  {47, 0},  {0, 0},    {255, 0}};
    for (const auto &r : results)
        EXPECT_EQ(handshakepage(r[0]), r[1]) << r[0];
}

// Each command's results, at the edges of every row and in the gaps between them, where a
// wrong range would turn a failure into "go on" or the reverse.
TEST(pages, tokenresultactions)
{
    struct row {
        int result;
        int action; // the command's own action, as its number
        int page;
        const char *why;
    };
    auto check = [](const char *command, const auto &rows, auto actionof) {
        for (const row &r : rows) {
            SCOPED_TRACE(std::string(command) + " result " + std::to_string(r.result) + ": " + r.why);
            int page = 0;
            EXPECT_EQ(actionof(static_cast<uint8_t>(r.result), page), r.action);
            EXPECT_EQ(page, r.page);
        }
    };
    using o = openaction;
    const row open[] = {
        {0, int(o::START), 0, "the session is taken on"},
        {1, int(o::FAIL), 0, "any other refusal ends the channel"},
        {2, int(o::NOT_LOGGED_IN), 0, "nobody logged in: page 0240"},
        {3, int(o::FAIL), 0, "between the listed results"},
        {255, int(o::FAIL), 0, "the transport failure"},
    };
    check("open", open, [](uint8_t r, int &) { return int(openresult(r)); });
    using h = handshakeaction;
    const row handshake[] = {
        {0, int(h::DONE), 0, "complete"},
        {4, int(h::CONTINUE), 0, "the server speaks next"},
        {6, int(h::RECONNECT), 0, "start afresh"},
        {10, int(h::QUIET_CLOSE), 0, "no session"},
        {11, int(h::CONTINUE), 0, "a gap in the table"},
        {12, int(h::PAGE), PAGE_0010, "first page row"},
        {47, int(h::CONTINUE), 0, "a gap between page rows"},
        {48, int(h::PAGE), PAGE_0180, "last page row"},
        {49, int(h::QUIET_CLOSE), 0, "above the highest listed result"},
        {255, int(h::QUIET_CLOSE), 0, "the transport failure"},
    };
    check("handshake", handshake, [](uint8_t r, int &page) {
        handshakestep step = handshakeresult(r);
        page = step.page;
        return int(step.action);
    });
    for (int r : {0, 4, 6, 9})
        EXPECT_TRUE(handshakeresult(static_cast<uint8_t>(r)).more) << r << ": more to send may follow";
    for (int r : {10, 12, 255})
        EXPECT_FALSE(handshakeresult(static_cast<uint8_t>(r)).more) << r;
    using d = decryptaction;
    const row decrypt[] = {
        {0, int(d::DONE), 0, "opened"},
        {9, int(d::CONSUMED), 0, "below the close rows"},
        {10, int(d::QUIET_CLOSE), 0, "first close row"},
        {11, int(d::QUIET_CLOSE), 0, "last close row"},
        {12, int(d::CONSUMED), 0, "above the close rows"},
        {47, int(d::RENEGOTIATE), 0, "the server asks for a new handshake"},
        {254, int(d::CONSUMED), 0, "below the transport failure"},
        {255, int(d::QUIET_CLOSE), 0, "the transport failure"},
    };
    check("decrypt", decrypt, [](uint8_t r, int &) { return int(decryptresult(r)); });
    using e = encryptaction;
    const row encrypt[] = {
        {0, int(e::DONE), 0, "protected"},
        {1, int(e::KEEP), 0, "not now"},
        {10, int(e::START_OVER), 0, "the session is gone"},
        {11, int(e::KEEP), 0, "not now"},
        {48, int(e::KEEP), 0, "the highest listed result"},
        {49, int(e::QUIET_CLOSE), 0, "above it"},
        {255, int(e::QUIET_CLOSE), 0, "the transport failure"},
    };
    check("encrypt", encrypt, [](uint8_t r, int &) { return int(encryptresult(r)); });
    using n = renegotiateaction;
    const row renegotiate[] = {
        {0, int(n::GOES_ON), 0, "begun"},
        {9, int(n::GOES_ON), 0, "the last result that goes on"},
        {10, int(n::QUIET_CLOSE), 0, "cannot go on"},
        {255, int(n::QUIET_CLOSE), 0, "the transport failure"},
    };
    check("renegotiate", renegotiate, [](uint8_t r, int &) { return int(renegotiateresult(r)); });
    using l = localaction;
    const row local[] = {
        {0x00, int(l::MORE), 0, "more request wanted"},
        {0x01, int(l::FINISHED), 0, "the reply is whole"},
        {0x02, int(l::ENDED), 0, "done without a reply"},
        {0x3F, int(l::ENDED), 0, "an unknown state"},
        {0x81, int(l::FINISHED), 0, "new gate settings beside a whole reply"},
        {0xC0, int(l::MORE), 0, "both settings bits beside more wanted"},
        {0xFF, int(l::LOST), 0, "the transport failure is the whole byte, not its bits"},
    };
    check("local", local, [](uint8_t r, int &) { return int(localresult(r).action); });
    const struct {
        int result;
        bool gate, aux;
    } bits[] = {{0x01, false, false}, {0x80, true, false}, {0x41, false, true}, {0xC2, true, true}, {0xFF, false, false}};
    for (const auto &b : bits) {
        EXPECT_EQ(localresult(static_cast<uint8_t>(b.result)).newgate, b.gate) << b.result;
        EXPECT_EQ(localresult(static_cast<uint8_t>(b.result)).newaux, b.aux) << b.result;
    }
}

} // namespace
