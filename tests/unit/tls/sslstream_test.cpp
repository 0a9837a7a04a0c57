// The secure channel against a scripted token and a loopback peer that plays the server
// (or the HTTPS proxy in front of it). Records here are only framed bytes: the scripted
// token "protects" by wrapping plaintext in a record and "opens" by unwrapping it, which is
// all the channel may rely on.
#include "common/netio.h"
#include "common/tokenproto.h"
#include "gateway/token/gatesettings.h"
#include "gateway/token/pages.h"
#include "gateway/token/sslrecord.h"
#include "gateway/token/sslstream.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

using bytes = std::string;

// Frames body as a record: a type byte, version bytes 3 and 1, a two-byte length and the body.
// record(22, "SH") gives 22 3 1 0 2 S H, seven bytes. The body must stay under 65536 bytes to fit
// the length field.
bytes record(int type, const bytes &body)
{
    bytes r;
    r += static_cast<char>(type);
    r += '\x03';
    r += '\x01';
    // The high byte goes first: a body of 300 bytes is written as 1, 44.
    r += static_cast<char>(body.size() >> 8);
    r += static_cast<char>(body.size() & 0xFF);
    return r + body;
}

// Builds the expected page with makepagereply itself, so a change of page text needs no change
// here.
bytes pagereply(int page)
{
    char buf[PAGE_REPLY_MAX];
    int n = makepagereply(buf, sizeof buf, page);
    return bytes(buf, static_cast<size_t>(n));
}

// One command as the token received it, with the id split off from the payload.
struct sent {
    uint8_t ins;
    bytes data; // without the trailing id
    uint8_t id;
};

// A token whose answers the test scripts. By default it behaves like a sound token that
// needs one server record ("SH") to finish the handshake.
class scriptedtoken : public tokenlink {
public:
    // Takes over from the standard script when set; an empty function leaves standard in charge.
    std::function<uint8_t(uint8_t ins, const bytes &data, bytes &reply)> answer;
    std::vector<sent> log;
    // Counts since the log was last cleared, not for one channel, so a test that loops over rows
    // must clear the log between them.
    int count(uint8_t ins) const
    {
        int n = 0;
        for (const sent &s : log)
            n += s.ins == ins;
        return n;
    }

    // Plays the token's side of one command. The last byte of data is the id and the bytes before
    // it are the payload. replylen carries the capacity in and the reply's length out; the return
    // value is the token's result byte.
    uint8_t exchange(uint8_t ins, uint8_t *reply, uint16_t &replylen, const uint8_t *data,
                     uint16_t datalen) override
    {
        // Even a command without payload carries the id, and the subtraction below relies on that.
        EXPECT_GE(datalen, 1);
        bytes d(reinterpret_cast<const char *>(data), datalen - 1u);
        log.push_back({ins, d, data[datalen - 1]});
        bytes out;
        uint8_t r = answer ? answer(ins, d, out) : standard(ins, d, out);
        // An oversized reply fails the test here and is then cut to the capacity, so the copy
        // below can't overrun the caller's buffer.
        EXPECT_LE(out.size(), replylen) << "reply larger than the capacity offered";
        if (replylen == 0) {
            EXPECT_TRUE(out.empty());
        }
        size_t n = std::min<size_t>(out.size(), replylen);
        // With no bytes to copy, memcpy is skipped, because reply may then be null and memcpy must
        // not be given a null pointer.
        if (n > 0)
            std::memcpy(reply, out.data(), n);
        replylen = static_cast<uint16_t>(n);
        return r;
    }

    // The script of a sound token. It strips the five header bytes to see the body, so a payload
    // that isn't empty must hold at least a whole header; substr throws on less. Handshake result
    // 4 means go on and 0 means finished.
    static uint8_t standard(uint8_t ins, const bytes &d, bytes &out)
    {
        switch (ins) {
        case INS_TLS_HANDSHAKE:
            if (d.empty())
                return 4; // nothing more to say until the server speaks
            // The server's "SH" is answered with "KEYS", yet the handshake goes on until "FIN"
            // arrives.
            if (d.substr(5) == "SH") {
                out = record(22, "KEYS");
                return 4;
            }
            return d.substr(5) == "FIN" ? 0 : 4;
        case INS_TLS_DECRYPT:
            out = d.substr(5);
            return 0;
        // The plaintext arrives already framed, so its header is stripped and a new one of type 23
        // is put on.
        case INS_TLS_ENCRYPT:
            out = record(23, d.substr(5));
            return 0;
        case INS_TLS_RENEGOTIATE:
            out = record(22, "HELLO2");
            return 0;
        default:
            return 0;
        }
    }
};

// The first handshake command produces the ClientHello; later ones with the id alone
// produce nothing, as in the standard script.
uint8_t withhello(uint8_t ins, const bytes &d, bytes &out, bool &said)
{
    // The caller owns said and must clear it for each new channel, or that channel never gets its
    // "HELLO".
    if (ins == INS_TLS_HANDSHAKE && d.empty() && !said) {
        said = true;
        out = record(22, "HELLO");
        return 4;
    }
    return scriptedtoken::standard(ins, d, out);
}

// A listening loopback socket and the connections the channel makes to it.
class peer {
public:
    peer()
    {
        // Port 0 lets the system choose a free port, which getsockname then reports, so tests
        // don't collide on a fixed number.
        listener = netio::listentcp(netio::loopback(), 0, 8);
        sockaddr_in sa{};
        socklen_t sl = sizeof sa;
        getsockname(listener, reinterpret_cast<sockaddr *>(&sa), &sl);
        port = ntohs(sa.sin_port);
    }
    ~peer()
    {
        netio::closefd(conn);
        netio::closefd(listener);
    }
    // Drops the previous connection before taking the next, so check that the old one was closed
    // before calling this. Returns false when there is no connection to take, which lets until
    // poll it.
    bool accept()
    {
        netio::closefd(conn);
        conn = netio::acceptnb(listener);
        return conn >= 0;
    }
    // A failed ASSERT leaves only this function, not the calling test.
    void send(const bytes &b) { ASSERT_TRUE(netio::sendall(conn, b.data(), b.size())); }
    // Takes what has arrived so far and returns it, perhaps only part of a record or nothing. The
    // result that ended the loop stays in lastrecv.
    bytes take()
    {
        bytes got;
        char buf[65536];
        ssize_t n;
        while ((n = netio::recvsome(conn, buf, sizeof buf)) > 0)
            got.append(buf, static_cast<size_t>(n));
        lastrecv = n;
        return got;
    }
    // Pending bytes are read away first, because the end of the connection shows only after them.
    bool closedbychannel()
    {
        take();
        return lastrecv == 0 || lastrecv == -1;
    }
    void hangup() { netio::closefd(conn); }

    int listener = -1;
    int conn = -1;
    uint16_t port = 0;
    ssize_t lastrecv = 0;
};

// Joins a channel to the scripted token on one side and the loopback peer on the other. Nothing
// runs in the background: the channel handles its sockets when a test calls pass, directly or
// through until.
class sslchannel : public ::testing::Test {
protected:
    void SetUp() override
    {
        said = false;
        token.answer = [this](uint8_t ins, const bytes &d, bytes &out) { return withhello(ins, d, out, said); };
        channel = std::make_unique<sslstream>(&token);
        channel->setserverport(server.port);
        direct();
    }
    // The settings outlive the fixture, so they are put back for the next test.
    void TearDown() override { resetgatesettings(); }

    // Points both addresses at loopback, where the peer listens.
    void direct()
    {
        gatesettings s = initialgatesettings();
        s.gateaddr = netio::loopback();
        s.auxaddr = netio::loopback();
        writegatesettings(s);
    }
    // Sends the channel through a proxy on loopback instead; an auth text too long for its field
    // is cut to fit.
    void viaproxy(uint16_t port, const char *auth = "")
    {
        gatesettings s = initialgatesettings();
        s.proxyenabled = 1;
        s.proxyaddr = netio::loopback();
        s.proxyport = port;
        std::snprintf(s.proxyauthheader, sizeof s.proxyauthheader, "%s", auth);
        writegatesettings(s);
    }

    // One network-loop cycle for the channel alone.
    void pass(int waitms = 20)
    {
        // The set is built anew each time, since the sockets to watch change with the channel's
        // state.
        socketset sets;
        sets.clear();
        channel->addfds(sets);
        sets.wait(waitms);
        channel->handlefds(sets);
    }
    // Cycles until cond holds (at most a second of cycles).
    bool until(const std::function<bool()> &cond)
    {
        // The condition is tested before each pass, so one that already holds costs no cycle, and
        // once more after the last pass.
        for (int i = 0; i < 100; ++i) {
            if (cond())
                return true;
            pass();
        }
        return cond();
    }
    // Reads until the channel gives 0 or less, so the result can't tell "nothing yet" from "over";
    // callers check that separately.
    bytes readall()
    {
        bytes got;
        char buf[4096];
        int n;
        while ((n = channel->read(buf, sizeof buf)) > 0)
            got.append(buf, static_cast<size_t>(n));
        return got;
    }
    // Opens channel 0 and takes it through the handshake with the standard token.
    void connectopen()
    {
        // Each step waits for the one before: the connection, then "HELLO", then "KEYS" in reply
        // to "SH", and last "FIN", for which the token returns 0 and the channel opens.
        channel->open(0);
        pass();
        ASSERT_TRUE(server.accept());
        ASSERT_TRUE(until([&] { return server.take() == record(22, "HELLO"); }));
        server.send(record(22, "SH"));
        bytes keys;
        // take removes what it returns, so the pieces are gathered in keys in case the record
        // arrives in parts.
        ASSERT_TRUE(until([&] {
            keys += server.take();
            return keys == record(22, "KEYS");
        }));
        server.send(record(20, "FIN"));
        ASSERT_TRUE(until([&] { return channel->status() == SS_OPEN; }));
    }

    bool said = false;
    scriptedtoken token;
    peer server;
    // Declared after token so that it is destroyed first; it holds a pointer to the token.
    std::unique_ptr<sslstream> channel;
};

// Gives each row's result in answer to the server's "SH" and checks what the channel does next:
// open, go on, drain, reconnect, or fail with a page for the browser.
TEST_F(sslchannel, handshakeresultsgiveapageornone)
{
    enum expect { OPEN, GOESON, PAGE, DRAINS, RECONNECTS };
    struct row {
        // What the token returns for the "SH" record; page counts only for rows marked PAGE.
        uint8_t result;
        expect what;
        int page;
    } rows[] = {
        {0, OPEN, 0},          {4, GOESON, 0},        {5, GOESON, 0},         {6, RECONNECTS, 0},
        {10, DRAINS, 0},       {255, DRAINS, 0},      {14, GOESON, 0},        {30, GOESON, 0},
        {12, PAGE, PAGE_0010}, {13, PAGE, PAGE_0020}, {20, PAGE, PAGE_0030},  {21, PAGE, PAGE_0040},
        {22, PAGE, PAGE_0050}, {23, PAGE, PAGE_0060}, {24, PAGE, PAGE_0070},  {25, PAGE, PAGE_0080},
        {26, PAGE, PAGE_0090}, {27, PAGE, PAGE_0100}, {40, PAGE, PAGE_0110},  {41, PAGE, PAGE_0120},
        {42, PAGE, PAGE_0130}, {43, PAGE, PAGE_0140}, {44, PAGE, PAGE_0150},  {45, PAGE, PAGE_0160},
        {46, PAGE, PAGE_0170}, {48, PAGE, PAGE_0180},
    };
    for (const row &r : rows) {
        SCOPED_TRACE("handshake result " + std::to_string(r.result));
        token.log.clear();
        said = false;
        // Set again for each row because it captures that row by reference. Only "SH" gets the
        // row's result, with no reply bytes; other commands follow the usual script.
        token.answer = [&](uint8_t ins, const bytes &d, bytes &out) -> uint8_t {
            // The size check comes first because the id-only command has an empty payload, on
            // which substr(5) would throw.
            if (ins == INS_TLS_HANDSHAKE && d.size() > 5 && d.substr(5) == "SH")
                return r.result;
            return withhello(ins, d, out, said);
        };
        channel = std::make_unique<sslstream>(&token);
        channel->setserverport(server.port);
        channel->open(0);
        pass();
        ASSERT_TRUE(server.accept());
        ASSERT_TRUE(until([&] { return server.take() == record(22, "HELLO"); }));
        server.send(record(22, "SH"));
        // The log was cleared for this row, so the first handshake command is the one that gave
        // "HELLO"; the checks below wait for another.
        ASSERT_TRUE(until([&] { return token.count(INS_TLS_HANDSHAKE) >= 2; }));
        switch (r.what) {
        case OPEN:
            EXPECT_EQ(channel->status(), SS_OPEN);
            EXPECT_EQ(channel->gateincount(), 0);
            break;
        case GOESON:
            EXPECT_EQ(channel->status(), SS_HANDSHAKE);
            EXPECT_EQ(channel->gateincount(), 0) << "record consumed";
            break;
        case DRAINS:
            EXPECT_EQ(channel->status(), SS_DRAINING);
            // Five header bytes and the two of "SH".
            EXPECT_EQ(channel->gateincount(), 7) << "record left to drain";
            EXPECT_TRUE(server.closedbychannel());
            break;
        case RECONNECTS:
            EXPECT_EQ(token.count(INS_TLS_CLOSE), 1);
            EXPECT_EQ(channel->status(), SS_TCP_READY);
            // Must come before the accept below, which closes the peer's end of the old
            // connection.
            EXPECT_TRUE(server.closedbychannel());
            EXPECT_TRUE(until([&] { return server.accept(); })) << "a new connection at once";
            pass();
            // The first open belongs to the original connection and the second to the new one.
            EXPECT_EQ(token.count(INS_TLS_OPEN), 2);
            break;
        case PAGE:
            EXPECT_EQ(channel->status(), SS_FAILED);
            EXPECT_EQ(channel->isfailed(), 1);
            EXPECT_EQ(token.count(INS_TLS_CLOSE), 1);
            EXPECT_TRUE(server.closedbychannel());
            // The page must still be readable although the channel has failed and its connection
            // is closed; only once it is read out does read return -1.
            EXPECT_EQ(readall(), pagereply(r.page));
            EXPECT_EQ(channel->read(nullptr, 0), -1) << "page read, channel over";
            break;
        }
    }
}

// recordlength gives the whole record's length with its header, 0 while bytes are lacking, and -1
// for a head it refuses.
TEST(sslrecordcheck, recordheads)
{
    struct row {
        const char *why;
        std::vector<unsigned char> head;
        size_t have; // bytes held (head plus body bytes)
        int want;
    } rows[] = {
        {"fewer than five bytes", {22, 3, 1, 0}, 4, 0},
        {"TLS 1.0 handshake, whole", {22, 3, 1, 0, 10}, 15, 15},
        {"SSL 3.0 passes", {23, 3, 0, 0, 10}, 15, 15},
        {"TLS 1.1 fails", {23, 3, 2, 0, 10}, 15, -1},
        {"not version 3", {23, 2, 1, 0, 10}, 15, -1},
        {"content type 19", {19, 3, 1, 0, 1}, 6, -1},
        {"content type 24", {24, 3, 1, 0, 1}, 6, -1},
        {"alert", {21, 3, 1, 0, 2}, 7, 7},
        {"body incomplete", {23, 3, 1, 0, 10}, 14, 0},
        {"16896 body bytes pass", {23, 3, 1, 0x42, 0x00}, 5 + 16896, 5 + 16896},
        {"16897 fail before the body is in", {23, 3, 1, 0x42, 0x01}, 5, -1},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.why);
        std::vector<unsigned char> buf(r.head);
        // Fills the body with zeros up to the number of bytes held. The length 0x4200 is 66 * 256
        // = 16896, the largest accepted; one more fails with just the five header bytes present,
        // so the length is judged before the body is awaited.
        buf.resize(r.have, 0);
        EXPECT_EQ(recordlength(buf.data(), buf.size()), r.want);
    }
}

// A reply is refused as soon as it can't be the start of an HTTP answer: "HT" waits for more,
// while a first byte of 0x16 is refused at once.
TEST(sslrecordcheck, proxyreplies)
{
    struct row {
        const char *why;
        bytes got;
        int want;
    } rows[] = {
        {"1.0 200", "HTTP/1.0 200 Connection established\r\n\r\n", PROXY_ACCEPTED},
        {"1.1 200", "HTTP/1.1 200 OK\r\nProxy-agent: x\r\n\r\n", PROXY_ACCEPTED},
        {"407", "HTTP/1.0 407 Proxy Authentication Required\r\n\r\n", PROXY_REFUSED},
        {"only the first 12 bytes count", "HTTP/1.1 2000 OK\r\n\r\n", PROXY_ACCEPTED},
        {"head not complete", "HTTP/1.0 200 Connection established\r\n", PROXY_WAIT},
        {"a few bytes", "HT", PROXY_WAIT},
        {"not HTTP at all", "SSH-2.0-x\r\n\r\n", PROXY_REFUSED},
        {"garbage, first byte", "\x16", PROXY_REFUSED},
        {"200 without a complete head in a full buffer", "HTTP/1.0 200 " + bytes(100, 'x'), PROXY_REFUSED},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.why);
        // Only the last row exceeds 100 bytes. Its 113 bytes get a capacity of 113, a full buffer
        // in which the end of the head can no longer arrive, so waiting would never end. The other
        // rows have room left in 1000.
        size_t capacity = r.got.size() > 100 ? r.got.size() : 1000;
        EXPECT_EQ(proxyreply(r.got.data(), r.got.size(), capacity), r.want);
    }
}

} // namespace
