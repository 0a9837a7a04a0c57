// The error-page catalogue: every reply's length field matches its page, and one page is
// compared byte for byte with the text written out by hand.
#include "common/codepage.h"
#include "gateway/token/pages.h"
#include "gateway/token/tokenresults.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

// Checks the builders of the gateway's error replies without sockets or a running loop. Codes go
// through makepagereply into a caller's buffer, and the returned length, not a terminator, marks
// where the reply ends. The header and body are then compared with each other, with pagebytes and,
// for one page, with a literal text. The last tests cover the step before that: how a token result
// selects an action and, for some results, a page code. The tests share only this table, which
// must hold each page code once.
const int CODES[PAGE_COUNT] = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110,
                               120, 130, 140, 150, 160, 170, 180, 200, 210, 230, 240};

TEST(pages, everyreplycarriesitspagelength)
{
    std::set<std::string> distinct;
    for (int code : CODES) {
        SCOPED_TRACE(code);
        // PAGE_REPLY_MAX has to hold the largest reply, header included, since a buffer that is
        // too small yields 0 and the next assertion stops the test.
        char buffer[PAGE_REPLY_MAX];
        int n = makepagereply(buffer, sizeof buffer, code);
        ASSERT_GT(n, 0);
        std::string reply(buffer, static_cast<std::size_t>(n));
        std::size_t headend = reply.find("\r\n\r\n");
        ASSERT_NE(headend, std::string::npos);
        // The 4 skips the blank line's CR LF CR LF, so body starts at the first byte that
        // Content-Length counts.
        std::string body = reply.substr(headend + 4);
        EXPECT_NE(reply.find("\r\nContent-Length: " + std::to_string(body.size()) + "\r\n"), std::string::npos);
        char code4[8];
        // The code is padded to four digits: 10 becomes "0010. ", six characters and a terminator,
        // which fit in the 8 bytes.
        std::snprintf(code4, sizeof code4, "%04d. ", code);
        EXPECT_NE(body.find(code4), std::string::npos);
        EXPECT_EQ(body.substr(body.size() - 14), "</BODY></HTML>");
        // Windows-1251: one byte per letter, never a UTF-8 sequence.
        EXPECT_EQ(body.find("\xD0"), std::string::npos);
        std::size_t pagelen = 0;
        ASSERT_NE(pagebytes(code, pagelen), nullptr);
        EXPECT_EQ(pagelen, body.size());
        // Two codes serving the same body would collapse into one entry and leave the set smaller
        // than PAGE_COUNT.
        distinct.insert(body);
    }
    EXPECT_EQ(distinct.size(), static_cast<std::size_t>(PAGE_COUNT));
}

TEST(pages, page0080bytebybyte)
{
    // Converted before its size is taken below: "Ошибка" is 12 bytes in UTF-8 but 6 in
    // Windows-1251, so the length of the unconverted text would be too large.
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
    // 190 falls in the gap between 180 and 200 in CODES; an unknown code gives length 0, not a
    // substitute page.
    EXPECT_EQ(makepagereply(buffer, sizeof buffer, 190), 0);
    // A known page that does not fit also returns 0, so a caller never gets the length of a
    // truncated reply.
    EXPECT_EQ(makepagereply(buffer, 100, PAGE_0010), 0);
    // Handshake results map through the table; those outside it serve no page.
    const int results[][2] = {{12, 10}, {13, 20}, {20, 30}, {27, 100}, {40, 110}, {46, 170}, {48, 180},
                              {14, 0},  {30, 0},  {47, 0},  {0, 0},    {255, 0}};
    // Each pair is a handshake result and its page code: 13 gives page 20, while 14, just past it,
    // gives 0, meaning no page.
    for (const auto &r : results)
        EXPECT_EQ(handshakepage(r[0]), r[1]) << r[0];
}

// Each command's results, at the edges of every row and in the gaps between them, where a
// wrong range would turn a failure into "go on" or the reverse.
TEST(pages, tokenresultactions)
{
    using c = tokencommand;
    using a = tokenaction;
    // The same number can mean different things per command: 11 is consumed in a handshake, closes
    // quietly on decrypt and keeps on encrypt. The page is nonzero only in rows whose action is
    // PAGE.
    const struct {
        tokencommand command;
        int result;
        tokenaction action;
        int page;
    } rows[] = {
        {c::HANDSHAKE, 0, a::DONE, 0},         {c::HANDSHAKE, 4, a::CONSUMED, 0},
        {c::HANDSHAKE, 6, a::RECONNECT, 0},    {c::HANDSHAKE, 10, a::QUIET_CLOSE, 0},
        {c::HANDSHAKE, 11, a::CONSUMED, 0},    {c::HANDSHAKE, 12, a::PAGE, PAGE_0010},
        {c::HANDSHAKE, 47, a::CONSUMED, 0},    {c::HANDSHAKE, 48, a::PAGE, PAGE_0180},
        {c::HANDSHAKE, 49, a::QUIET_CLOSE, 0}, {c::HANDSHAKE, 255, a::QUIET_CLOSE, 0},
        {c::DECRYPT, 0, a::DONE, 0},           {c::DECRYPT, 9, a::CONSUMED, 0},
        {c::DECRYPT, 10, a::QUIET_CLOSE, 0},   {c::DECRYPT, 11, a::QUIET_CLOSE, 0},
        {c::DECRYPT, 12, a::CONSUMED, 0},      {c::DECRYPT, 47, a::RENEGOTIATE, 0},
        {c::DECRYPT, 254, a::CONSUMED, 0},     {c::DECRYPT, 255, a::QUIET_CLOSE, 0},
        {c::ENCRYPT, 0, a::DONE, 0},           {c::ENCRYPT, 10, a::QUIET_CLOSE, 0},
        {c::ENCRYPT, 11, a::KEEP, 0},          {c::ENCRYPT, 255, a::QUIET_CLOSE, 0},
        {c::RENEGOTIATE, 0, a::GOES_ON, 0},    {c::RENEGOTIATE, 9, a::GOES_ON, 0},
        {c::RENEGOTIATE, 10, a::QUIET_CLOSE, 0}, {c::RENEGOTIATE, 255, a::QUIET_CLOSE, 0},
    };
    for (const auto &r : rows) {
        // Results stay int in the table so that a failure message prints a number, not a
        // character; all lie within 0 to 255, so the cast loses nothing.
        resultaction got = tokenresultaction(r.command, static_cast<uint8_t>(r.result));
        EXPECT_TRUE(got.action == r.action) << "command " << static_cast<int>(r.command) << " result " << r.result;
        EXPECT_EQ(got.page, r.page) << "command " << static_cast<int>(r.command) << " result " << r.result;
    }
}

} // namespace
