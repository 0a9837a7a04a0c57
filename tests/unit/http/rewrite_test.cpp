// Address rewriting of heads, checked directly on buffers: what each route does to Host,
// Referer, Location and Set-Cookie, that body bytes never change, and that an edit that
// would pass the buffer's end is refused without writing beyond it.
#include "gateway/http/rewrite.h"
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

struct result {
    bool fits;
    std::string text;
};

// Runs one rewriting step over message in a buffer of cap bytes (plus a guard area that
// must stay untouched).
result rewrite(const std::string &message, bool request, requestroute route, rewritenames names, std::size_t cap = 32768)
{
    std::vector<char> buffer(cap + 64, '#');
    std::copy(message.begin(), message.end(), buffer.begin());
    headedit edit{buffer.data(), message.size(), cap, findheadend(message.data(), message.size())};
    // The edits read the head's field table, as the slot's parse leaves it.
    httpfields fields;
    tabulate(buffer.data(), edit.headend, fields);
    edit.fields = &fields;
    bool fits = request ? rewriterequestaddresses(edit, route, names) : rewriteresponseaddresses(edit, route, names);
    for (std::size_t i = cap; i < buffer.size(); ++i)
        EXPECT_EQ(buffer[i], '#') << "written past the buffer at " << i;
    return {fits, std::string(buffer.data(), edit.fill)};
}

const rewritenames INITIAL{LOCAL_ADDRESS, LOCAL_AUX_ADDRESS};
const rewritenames REMOTE{"gate.example", "aux.example"};

struct row {
    const char *why;
    requestroute route;
    rewritenames names;
    std::string in, out;
};

// Every row rewritten as a request head (request) or a reply head, each within its room.
template <std::size_t N> void expectrows(const row (&rows)[N], bool request)
{
    for (const auto &r : rows) {
        SCOPED_TRACE(r.why);
        result got = rewrite(r.in, request, r.route, r.names);
        EXPECT_TRUE(got.fits);
        EXPECT_EQ(got.text, r.out);
    }
}

TEST(rewrite, requests)
{
    const row rows[] = {
        {"aux Host with the initial names", requestroute::AUX, INITIAL, "GET / HTTP/1.1\r\nHost: localhost:28016\r\n\r\n",
         "GET / HTTP/1.1\r\nHost: localhost:28016/auxch\r\n\r\n"},
        {"aux Host", requestroute::AUX, REMOTE, "GET / HTTP/1.1\r\nHost: localhost:28016\r\n\r\n",
         "GET / HTTP/1.1\r\nHost: aux.example\r\n\r\n"},
        {"aux Host by its address, name in any case", requestroute::AUX, REMOTE, "GET / HTTP/1.1\r\nhost: 127.0.0.1:28016\r\n\r\n",
         "GET / HTTP/1.1\r\nhost: aux.example\r\n\r\n"},
        {"gate Host", requestroute::GATE, REMOTE, "GET / HTTP/1.1\r\nHost: localhost:28016\r\n\r\n",
         "GET / HTTP/1.1\r\nHost: gate.example\r\n\r\n"},
        {"Referer to the aux address takes the aux name, on every route", requestroute::GATE, REMOTE,
         "GET / HTTP/1.1\r\nReferer: http://localhost:28016/auxch/page?a\r\n\r\n",
         "GET / HTTP/1.1\r\nReferer: http://aux.example/page?a\r\n\r\n"},
        {"Referer to the local address", requestroute::LOCAL, REMOTE, "GET / HTTP/1.1\r\nReferer: http://localhost:28016/x\r\n\r\n",
         "GET / HTTP/1.1\r\nReferer: http://gate.example/x\r\n\r\n"},
        {"body bytes buffered with the head stay as they are", requestroute::GATE, REMOTE,
         "POST / HTTP/1.1\r\nContent-Length: 15\r\n\r\nlocalhost:28016",
         "POST / HTTP/1.1\r\nContent-Length: 15\r\n\r\nlocalhost:28016"},
        {"a name inside the request target is left alone", requestroute::AUX, REMOTE,
         "GET /Host:localhost:28016 HTTP/1.1\r\n\r\n", "GET /Host:localhost:28016 HTTP/1.1\r\n\r\n"},
        {"a search term and a return address in the query string stay; the fields change", requestroute::GATE, REMOTE,
         "GET /find?q=localhost:28016&back=http://localhost:28016/auxch/p HTTP/1.1\r\nHost: localhost:28016\r\n"
         "Referer: http://localhost:28016/auxch/p\r\n\r\n",
         "GET /find?q=localhost:28016&back=http://localhost:28016/auxch/p HTTP/1.1\r\nHost: gate.example\r\n"
         "Referer: http://aux.example/p\r\n\r\n"},
        {"the version is where the search starts, even when the target holds HTTP/", requestroute::LOCAL, REMOTE,
         "GET /HTTP/localhost:28016 HTTP/1.1\r\nOrigin: http://localhost:28016\r\n\r\n",
         "GET /HTTP/localhost:28016 HTTP/1.1\r\nOrigin: http://gate.example\r\n\r\n"},
    };
    expectrows(rows, true);
}

TEST(rewrite, responses)
{
    const row rows[] = {
        {"absolute Location with a port", requestroute::GATE, REMOTE,
         "HTTP/1.1 302 Found\r\nLocation: https://gate.example:8443/next\r\n\r\n",
         "HTTP/1.1 302 Found\r\nLocation: https://localhost:28016/next\r\n\r\n"},
        {"aux name goes first, also on the gate route", requestroute::GATE, REMOTE,
         "HTTP/1.1 302 Found\r\nLocation: http://aux.example/p\r\n\r\n",
         "HTTP/1.1 302 Found\r\nLocation: http://localhost:28016/auxch/p\r\n\r\n"},
        {"relative Location", requestroute::GATE, INITIAL, "HTTP/1.1 302 Found\r\nLocation: /a\r\n\r\n",
         "HTTP/1.1 302 Found\r\nLocation: http://localhost:28016/a\r\n\r\n"},
        {"relative Location on the aux route, name in lower case", requestroute::AUX, INITIAL,
         "HTTP/1.1 302 Found\r\nlocation:/a\r\n\r\n", "HTTP/1.1 302 Found\r\nlocation:http://localhost:28016/auxch/a\r\n\r\n"},
        {"cookie Path=/ on the aux route", requestroute::AUX, INITIAL,
         "HTTP/1.1 200 OK\r\nSet-Cookie: a=1; Path=/\r\nset-cookie: b=2; path=/x; HttpOnly\r\nSet-Cookie: c=3\r\n\r\n",
         "HTTP/1.1 200 OK\r\nSet-Cookie: a=1; Path=/auxch/\r\nset-cookie: b=2; path=/auxch/x; HttpOnly\r\nSet-Cookie: c=3\r\n\r\n"},
        {"a cookie value that looks like a path is not an attribute", requestroute::AUX, INITIAL,
         "HTTP/1.1 200 OK\r\nSet-Cookie: path=/v\r\n\r\n", "HTTP/1.1 200 OK\r\nSet-Cookie: path=/v\r\n\r\n"},
        {"cookies on the gate route are untouched", requestroute::GATE, INITIAL, "HTTP/1.1 200 OK\r\nSet-Cookie: a=1; Path=/\r\n\r\n",
         "HTTP/1.1 200 OK\r\nSet-Cookie: a=1; Path=/\r\n\r\n"},
        {"names in buffered body bytes stay", requestroute::GATE, REMOTE,
         "HTTP/1.1 200 OK\r\nContent-Length: 12\r\n\r\ngate.example", "HTTP/1.1 200 OK\r\nContent-Length: 12\r\n\r\ngate.example"},
    };
    expectrows(rows, false);
}

TEST(rewrite, editthatwouldpassthebufferisrefused)
{
    // 255-character names grow every occurrence by 240 bytes.
    std::string longname(255, 'n');
    rewritenames names{longname, longname};
    std::string head = "GET / HTTP/1.1\r\n";
    for (int i = 0; i < 200; ++i)
        head += "X-" + std::to_string(i) + ": localhost:28016\r\n";
    head += "\r\n";
    result got = rewrite(head, true, requestroute::GATE, names);
    EXPECT_FALSE(got.fits);
    // The same head in a buffer large enough is rewritten in full.
    result roomy = rewrite(head, true, requestroute::GATE, names, 65536);
    EXPECT_TRUE(roomy.fits);
    EXPECT_EQ(roomy.text.find("localhost:28016"), std::string::npos);

    std::string reply = "HTTP/1.1 302 Found\r\nLocation: /a\r\n\r\n";
    EXPECT_FALSE(rewrite(reply, false, requestroute::AUX, INITIAL, reply.size() + 10).fits);
    EXPECT_TRUE(rewrite(reply, false, requestroute::AUX, INITIAL, reply.size() + 28).fits);
}

// The slot reads a request's fields once and then edits the head several times: the prefix
// of the target, the token's Referer lines, the Host. Each edit moves the table's views with
// the bytes, so an edit made from the table after others lands on the field it names.
TEST(rewrite, tablefollowseveryedit)
{
    std::string head = "GET /auxch/x HTTP/1.1\r\nReferer: http://127.0.0.1:28016/lumekolocal/a\r\n"
                       "X-A: 1\r\nReferer: http://127.0.0.1:28016/lumekolocal/b\r\nHost: localhost:28016\r\n"
                       "Cookie: c=1\r\n\r\nbody";
    std::vector<char> buffer(head.begin(), head.end());
    buffer.resize(4096);
    httphead h;
    httpfields fields;
    ASSERT_EQ(readrequesthead(buffer.data(), head.size(), h, &fields), httpresult::DONE);
    headedit edit{buffer.data(), head.size(), buffer.size(), h.headlen};
    edit.fields = &fields;
    ASSERT_TRUE(edit.replace(h.targetpos, 6, ""));
    ASSERT_TRUE(droptokenreferer(edit));
    ASSERT_TRUE(rewriterequestaddresses(edit, requestroute::AUX, REMOTE));
    EXPECT_EQ(std::string(buffer.data(), edit.fill),
              "GET /x HTTP/1.1\r\nX-A: 1\r\nHost: aux.example\r\nCookie: c=1\r\n\r\nbody");
    // The table names the edited bytes: removed lines find nothing, the rest read as edited.
    EXPECT_EQ(fields.find("Referer"), fields.count);
    EXPECT_EQ(fields.at[fields.find("Host")].value, "aux.example");
    EXPECT_EQ(fields.at[fields.find("Cookie")].value, "c=1");
    EXPECT_EQ(fields.at[fields.find("X-A")].name.data(), buffer.data() + std::string_view("GET /x HTTP/1.1\r\n").size());
}

} // namespace
