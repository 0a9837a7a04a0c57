// The head edits that keep the token's pages to themselves: a Referer from them never leaves
// for a remote server, and their replies refuse to be framed unless the token says otherwise.
#include "gateway/http/httpheader.h"
#include "gateway/http/tokenisolation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The field table of a request or response head, as the slot reads it before any edit.
void tabulate(const char *data, std::size_t headlen, httpfields &fields)
{
    httphead h;
    if (parserequesthead(data, headlen, h, &fields) != httpresult::DONE) {
        EXPECT_EQ(parseresponsehead(data, headlen, false, h, &fields), httpresult::DONE) << std::string(data, headlen);
    }
}

struct edited {
    bool fits;
    std::string text;
};

// Runs edit over message in a buffer of cap bytes, with a guard area that must stay as it is.
template <typename step> edited run(const std::string &message, step edit, std::size_t cap = 4096)
{
    std::vector<char> buffer(cap + 64, '#');
    std::copy(message.begin(), message.end(), buffer.begin());
    headedit head{buffer.data(), message.size(), cap, findheadend(message.data(), message.size())};
    // The edits read the head's field table, as the slot's parse leaves it.
    httpfields fields;
    tabulate(buffer.data(), head.headend, fields);
    head.fields = &fields;
    bool fits = edit(head);
    for (std::size_t i = cap; i < buffer.size(); ++i)
        EXPECT_EQ(buffer[i], '#') << "written past the buffer at " << i;
    return {fits, std::string(buffer.data(), head.fill)};
}

TEST(tokenisolation, refererfromthetokenspagesisdropped)
{
    const struct {
        const char *why;
        std::string in, out;
    } rows[] = {
        {"the chosen-system page's link to the gate",
         "GET / HTTP/1.1\r\nHost: localhost:28016\r\nReferer: http://localhost:28016/lumekolocal/5f3a/\r\nAccept: */*\r\n\r\n",
         "GET / HTTP/1.1\r\nHost: localhost:28016\r\nAccept: */*\r\n\r\n"},
        {"the token's own origin", "GET / HTTP/1.1\r\nReferer: http://127.0.0.1:28016/lumekolocal/5f3a/\r\n\r\n",
         "GET / HTTP/1.1\r\n\r\n"},
        {"any letter case, last field, twice",
         "GET / HTTP/1.1\r\nreferer: http://LOCALHOST:28016/LumekoLocal/x\r\nA: 1\r\nREFERER:http://x/lumekolocal\r\n\r\nbody",
         "GET / HTTP/1.1\r\nA: 1\r\n\r\nbody"},
        {"a gate page's Referer stays", "GET /b HTTP/1.1\r\nReferer: http://localhost:28016/a?q=1\r\n\r\n",
         "GET /b HTTP/1.1\r\nReferer: http://localhost:28016/a?q=1\r\n\r\n"},
        {"the words elsewhere in the head stay", "GET /lumekolocal-notes HTTP/1.1\r\nX-Note: /lumekolocal\r\n\r\n",
         "GET /lumekolocal-notes HTTP/1.1\r\nX-Note: /lumekolocal\r\n\r\n"},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.why);
        edited got = run(r.in, droptokenreferer);
        EXPECT_TRUE(got.fits);
        EXPECT_EQ(got.text, r.out);
    }
}

TEST(tokenisolation, framingrefusedwherethetokendoesnotsay)
{
    const std::string refusal = "X-Frame-Options: DENY\r\nContent-Security-Policy: frame-ancestors 'none'\r\n";
    const struct {
        const char *why;
        std::string in, out;
    } rows[] = {
        {"neither field: both added before the blank line, the body untouched",
         "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n" + refusal + "\r\nok"},
        {"the token's own X-Frame-Options is kept",
         "HTTP/1.1 200 OK\r\nx-frame-options: SAMEORIGIN\r\n\r\n",
         "HTTP/1.1 200 OK\r\nx-frame-options: SAMEORIGIN\r\nContent-Security-Policy: frame-ancestors 'none'\r\n\r\n"},
        {"the token's own frame-ancestors is kept",
         "HTTP/1.1 200 OK\r\nContent-Security-Policy: default-src 'self'; Frame-Ancestors 'self'\r\n\r\n",
         "HTTP/1.1 200 OK\r\nContent-Security-Policy: default-src 'self'; Frame-Ancestors 'self'\r\nX-Frame-Options: DENY\r\n\r\n"},
        {"a policy without frame-ancestors gets a second one",
         "HTTP/1.1 200 OK\r\nContent-Security-Policy: default-src 'self'\r\nX-Frame-Options: DENY\r\n\r\n",
         "HTTP/1.1 200 OK\r\nContent-Security-Policy: default-src 'self'\r\nX-Frame-Options: DENY\r\n"
         "Content-Security-Policy: frame-ancestors 'none'\r\n\r\n"},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.why);
        edited got = run(r.in, addframerefusal);
        EXPECT_TRUE(got.fits);
        EXPECT_EQ(got.text, r.out);
        httphead head;
        EXPECT_EQ(readresponsehead(got.text.data(), got.text.size(), false, head), httpresult::DONE);
    }
    // Where the fields do not fit, the reply is refused and nothing is written beyond.
    const std::string full = "HTTP/1.1 200 OK\r\n\r\n";
    EXPECT_FALSE(run(full, addframerefusal, full.size() + 10).fits);
}

} // namespace
