// The secure channel's rows on every system (tests/unit/token/sslfixture.h has the
// scripted token and the loopback peer).
#include "sslfixture.h"

namespace {

TEST_F(sslchannel, handshakeresultsgiveapageornone)
{
    enum expect { OPEN, GOESON, PAGE, DRAINS, RECONNECTS };
    struct row {
        uint8_t result;
        expect what;
        int page;
    } rows[] = {
        {0, OPEN, 0},          {4, GOESON, 0},        {5, GOESON, 0},         {6, RECONNECTS, 0},
        {10, DRAINS, 0},       {255, DRAINS, 0},      {14, GOESON, 0},        {30, GOESON, 0},
        {49, DRAINS, 0},       {0xF0, DRAINS, 0},     {254, DRAINS, 0},       {47, GOESON, 0},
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
        token.answer = [&](uint8_t ins, const bytes &d, bytes &out) -> uint8_t {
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
        ASSERT_TRUE(until([&] { return token.count(INS_TLS_HANDSHAKE) >= 2; }));
        switch (r.what) {
        case OPEN:
            EXPECT_EQ(channel->status(), sslstate::OPEN);
            EXPECT_EQ(channel->gateincount(), 0);
            break;
        case GOESON:
            EXPECT_EQ(channel->status(), sslstate::HANDSHAKE);
            EXPECT_EQ(channel->gateincount(), 0) << "record consumed";
            break;
        case DRAINS:
            EXPECT_EQ(channel->status(), sslstate::DRAINING);
            EXPECT_EQ(channel->gateincount(), 7) << "record left to drain";
            EXPECT_TRUE(server.closedbychannel());
            break;
        case RECONNECTS:
            EXPECT_EQ(token.count(INS_TLS_CLOSE), 1);
            EXPECT_EQ(channel->status(), sslstate::TCP_READY);
            EXPECT_TRUE(server.closedbychannel());
            EXPECT_TRUE(until([&] { return server.accept(); })) << "a new connection at once";
            pass();
            EXPECT_EQ(token.count(INS_TLS_OPEN), 2);
            break;
        case PAGE:
            EXPECT_EQ(channel->status(), sslstate::FAILED);
            EXPECT_EQ(channel->isfailed(), 1);
            EXPECT_EQ(token.count(INS_TLS_CLOSE), 1);
            EXPECT_TRUE(server.closedbychannel());
            EXPECT_EQ(readall(), pagereply(r.page));
            EXPECT_EQ(channel->read(nullptr, 0), -1) << "page read, channel over";
            break;
        }
    }
}

TEST_F(sslchannel, plaintextisgatheredbeforeprotect)
{
    connectopen();
    auto encrypts = [&] { return token.count(INS_TLS_ENCRYPT); };
    // Five passes with nothing to protect: the counter is well past its limit.
    for (int i = 0; i < 5; ++i)
        pass(0);
    ASSERT_EQ(channel->write("a", 1), 1);
    pass(0);
    EXPECT_EQ(encrypts(), 1) << "a long quiet channel protects at its next pass";

    pass(0);
    pass(0); // two passes after the last protect
    ASSERT_EQ(channel->write(bytes(100, 'b').data(), 100), 100);
    int at = 2;
    while (encrypts() == 1 && at < 10) {
        pass(0);
        ++at;
    }
    EXPECT_EQ(at, 5) << "100 bytes wait until the fifth pass after the last protect";

    bytes big(9000, 'c');
    ASSERT_EQ(channel->write(big.data(), 9000), 9000);
    pass(0);
    EXPECT_EQ(encrypts(), 3) << "more than 8192 bytes go at the next pass";

    bytes huge(30000, 'd');
    ASSERT_EQ(channel->write(huge.data(), 30000), 30000);
    for (int i = 0; i < 10; ++i)
        pass(0);
    int largest = 0;
    for (const sent &c : token.log)
        if (c.ins == INS_TLS_ENCRYPT)
            largest = std::max(largest, static_cast<int>(c.data.size()) - 5);
    EXPECT_EQ(largest, PROTECT_MAX);
    EXPECT_EQ(channel->frombrowsercount(), 0);
    bytes wire;
    until([&] {
        wire += server.take();
        return wire.size() >= 6 + 5 + 100 + 5 + 9000 + 2 * 5 + 30000;
    });
    EXPECT_EQ(wire.size(), 6 + 5 + 100 + 5 + 9000 + 2 * 5 + 30000u) << "every byte went out once";
}

TEST_F(sslchannel, decryptandprotectresults)
{
    struct row {
        const char *why;
        uint8_t ins;
        uint8_t result;
        bool ends;
    } rows[] = {
        {"decrypt failed", INS_TLS_DECRYPT, 10, true},
        {"server closed the session", INS_TLS_DECRYPT, 11, true},
        {"token gone while decrypting", INS_TLS_DECRYPT, 255, true},
        {"decrypt result the channel does not know", INS_TLS_DECRYPT, 3, false},
        {"protect failed", INS_TLS_ENCRYPT, 10, true},
        {"token gone while protecting", INS_TLS_ENCRYPT, 255, true},
        {"protect result the channel does not know", INS_TLS_ENCRYPT, 3, false},
        {"protect refused above the listed results", INS_TLS_ENCRYPT, 0xF0, true},
        {"protect refused just above the listed results", INS_TLS_ENCRYPT, 49, true},
        {"protect result at the top of the listed ones", INS_TLS_ENCRYPT, 48, false},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.why);
        freshchannel();
        connectopen();
        if (r.ins == INS_TLS_ENCRYPT) {
            // Part of the lease's request has gone out, so it cannot start over elsewhere.
            ASSERT_EQ(channel->write(bytes(9000, 'p').data(), 9000), 9000);
            pass(0);
            ASSERT_EQ(token.count(INS_TLS_ENCRYPT), 1);
        }
        token.answer = [&](uint8_t ins, const bytes &d, bytes &out) -> uint8_t {
            if (ins == r.ins)
                return r.result;
            return scriptedtoken::standard(ins, d, out);
        };
        if (r.ins == INS_TLS_DECRYPT) {
            server.send(record(23, "data"));
            ASSERT_TRUE(until([&] { return token.count(INS_TLS_DECRYPT) == 1; }));
        } else {
            ASSERT_EQ(channel->write(bytes(9000, 'q').data(), 9000), 9000);
            pass(0);
            ASSERT_EQ(token.count(INS_TLS_ENCRYPT), 2);
        }
        if (r.ends) {
            EXPECT_EQ(channel->status(), sslstate::IDLE);
            EXPECT_EQ(token.count(INS_TLS_CLOSE), 1);
            EXPECT_TRUE(server.closedbychannel());
            char buf[8];
            EXPECT_EQ(channel->read(buf, sizeof buf), -1);
        } else {
            EXPECT_EQ(channel->status(), sslstate::OPEN);
            EXPECT_EQ(channel->tobrowsercount(), 0);
            EXPECT_EQ(channel->gateincount(), 0) << "record consumed";
            EXPECT_EQ(channel->frombrowsercount(), r.ins == INS_TLS_ENCRYPT ? 9000 : 0) << "plaintext kept for later";
        }
    }
}

TEST_F(sslchannel, alostsessionstartstheleaseoveronce)
{
    // A token that lost its sessions (a card power cycle) refuses to protect on a channel
    // it no longer knows. The request of the lease, none of which went out, goes on a new
    // connection once; a second refusal, a transport failure or a request already partly
    // out ends the channel as before.
    struct row {
        const char *why;
        uint8_t first;    // the first protect's result
        uint8_t second;   // the result of the protect on the new connection
        bool partlyout;   // part of the request went out before the refusal
        int connections;  // connections the channel makes in all
        bool delivered;   // the request reaches the server and its reply the browser
    } rows[] = {
        {"session lost, the new one works", 10, 0, false, 2, true},
        {"refused again on the new connection", 10, 10, false, 2, false},
        {"token gone", 255, 0, false, 1, false},
        {"request partly out already", 10, 0, true, 1, false},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.why);
        freshchannel();
        connectopen();
        // A later lease of the kept connection.
        channel->reset(0);
        channel->open(0);
        ASSERT_EQ(channel->status(), sslstate::OPEN);
        int encrypts = 0;
        if (r.partlyout) {
            ASSERT_EQ(channel->write("GET / HT", 8), 8);
            ASSERT_TRUE(until([&] { return server.take() == record(23, "GET / HT"); }));
            encrypts = 1;
        }
        int refusals = 0;
        token.answer = [&](uint8_t ins, const bytes &d, bytes &out) -> uint8_t {
            if (ins == INS_TLS_OPEN)
                said = false;
            if (ins == INS_TLS_ENCRYPT && token.count(INS_TLS_ENCRYPT) > encrypts && refusals < 2)
                return ++refusals == 1 ? r.first : r.second == 0 ? withhello(ins, d, out, said) : r.second;
            return withhello(ins, d, out, said);
        };
        const bytes request = "GET /x HTTP/1.1\r\n\r\n";
        ASSERT_EQ(channel->write(request.data(), static_cast<int>(request.size())), static_cast<int>(request.size()));
        ASSERT_TRUE(until([&] { return refusals == 1; }));
        EXPECT_TRUE(server.closedbychannel()) << "the old connection is closed";
        EXPECT_EQ(token.count(INS_TLS_CLOSE), 1);
        char buf[64];
        if (r.connections == 1) {
            EXPECT_EQ(channel->status(), sslstate::IDLE);
            EXPECT_EQ(channel->read(buf, sizeof buf), -1);
            continue;
        }
        EXPECT_EQ(channel->read(buf, sizeof buf), 0) << "the browser waits while the lease starts over";
        pass();
        ASSERT_TRUE(server.accept()) << "a new connection";
        bytes hello;
        ASSERT_TRUE(until([&] {
            hello += server.take();
            return hello == record(22, "HELLO");
        }));
        ASSERT_NO_FATAL_FAILURE(serverfinish());
        if (!r.delivered) {
            ASSERT_TRUE(until([&] { return refusals == 2; }));
            EXPECT_EQ(channel->status(), sslstate::IDLE);
            EXPECT_EQ(token.count(INS_TLS_CLOSE), 2);
            EXPECT_TRUE(server.closedbychannel());
            EXPECT_EQ(channel->read(buf, sizeof buf), -1) << "no second start";
            continue;
        }
        bytes got;
        ASSERT_TRUE(until([&] {
            got += server.take();
            return got == record(23, request);
        })) << "the whole request, once, on the new connection";
        server.send(record(23, "HTTP/1.1 204 No Content\r\n\r\n"));
        bytes reply;
        ASSERT_TRUE(until([&] {
            reply += readall();
            return reply == "HTTP/1.1 204 No Content\r\n\r\n";
        }));
        EXPECT_EQ(channel->status(), sslstate::OPEN);
    }
}

TEST_F(sslchannel, writeandreadbystate)
{
    char buf[16];
    EXPECT_EQ(channel->read(buf, sizeof buf), -1) << "idle: nothing will come";
    EXPECT_EQ(channel->write("x", 1), 0);
    channel->open(0);
    EXPECT_EQ(channel->write("x", 1), 0) << "still connecting: the slot keeps its bytes";
    pass();
    ASSERT_TRUE(server.accept());
    EXPECT_EQ(channel->read(buf, sizeof buf), -1) << "handshaking and nothing held";
}

TEST_F(sslchannel, renegotiationwaitsforquiet)
{
    connectopen();
    token.answer = [this](uint8_t ins, const bytes &d, bytes &out) -> uint8_t {
        if (ins == INS_TLS_DECRYPT && d.substr(5) == "HELLOREQ")
            return 47;
        if (ins == INS_TLS_HANDSHAKE && d.size() > 5 && d.substr(5) == "DONE2")
            return 0;
        return withhello(ins, d, out, said);
    };
    server.send(record(22, "HELLOREQ") + record(23, "late data"));
    ASSERT_TRUE(until([&] { return channel->status() == sslstate::RENEGOTIATE_WAIT; }));
    EXPECT_EQ(token.count(INS_TLS_RENEGOTIATE), 0) << "a record is still in";
    EXPECT_TRUE(until([&] { return channel->tobrowsercount() > 0; }));
    EXPECT_EQ(readall(), "late data") << "data still flows while waiting";
    ASSERT_TRUE(until([&] { return channel->status() == sslstate::RENEGOTIATE; }));
    EXPECT_EQ(token.count(INS_TLS_RENEGOTIATE), 1);
    EXPECT_TRUE(until([&] { return server.take() == record(22, "HELLO2"); }));
    server.send(record(22, "DONE2"));
    EXPECT_TRUE(until([&] { return channel->status() == sslstate::OPEN; }));
}

// The server asks for a new handshake and closes: a channel without a socket cannot
// renegotiate, so the request counts as a consumed record and the channel ends.
TEST_F(sslchannel, drainingchannelconsumesarenegotiationrequest)
{
    connectopen();
    token.answer = [this](uint8_t ins, const bytes &d, bytes &out) -> uint8_t {
        if (ins == INS_TLS_DECRYPT && d.substr(5) == "HELLOREQ")
            return 47;
        return withhello(ins, d, out, said);
    };
    server.send(record(23, "first") + record(22, "HELLOREQ"));
    server.hangup();
    bytes got;
    EXPECT_TRUE(until([&] {
        got += readall();
        return channel->status() == sslstate::IDLE;
    })) << "state " << static_cast<int>(channel->status());
    EXPECT_EQ(got, "first");
    EXPECT_EQ(token.count(INS_TLS_DECRYPT), 2);
    EXPECT_EQ(token.count(INS_TLS_RENEGOTIATE), 0);
    char buf[8];
    EXPECT_EQ(channel->read(buf, sizeof buf), -1) << "the browser connection learns the end";
}

// A token that cannot renegotiate ends the channel at once instead of leaving the server
// and the browser waiting for records that never come.
TEST_F(sslchannel, failedrenegotiationendsthechannel)
{
    struct row {
        const char *why;
        uint8_t result;
        bytes records;
    } rows[] = {
        {"failed", 10, ""},
        {"token gone", 255, ""},
        {"refused with a code the table does not list", 0xF1, ""},
        {"nothing to send", 0, ""},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.why);
        freshchannel();
        connectopen();
        token.answer = [&](uint8_t ins, const bytes &d, bytes &out) -> uint8_t {
            if (ins == INS_TLS_DECRYPT && d.substr(5) == "HELLOREQ")
                return 47;
            if (ins == INS_TLS_RENEGOTIATE) {
                out = r.records;
                return r.result;
            }
            return scriptedtoken::standard(ins, d, out);
        };
        server.send(record(22, "HELLOREQ"));
        ASSERT_TRUE(until([&] { return token.count(INS_TLS_RENEGOTIATE) == 1; }));
        EXPECT_EQ(channel->status(), sslstate::IDLE);
        EXPECT_EQ(token.count(INS_TLS_CLOSE), 1);
        EXPECT_TRUE(server.closedbychannel());
        char buf[8];
        EXPECT_EQ(channel->read(buf, sizeof buf), -1);
    }
}

// The first handshake command refused with a code the table does not list: the channel
// ends at once, as for a transport failure, instead of waiting for a server that waits.
TEST_F(sslchannel, firsthandshakecommandrefused)
{
    for (uint8_t result : {uint8_t{49}, uint8_t{0xF0}}) {
        SCOPED_TRACE(static_cast<int>(result));
        token.log.clear();
        token.answer = [&](uint8_t ins, const bytes &d, bytes &out) -> uint8_t {
            return ins == INS_TLS_HANDSHAKE ? result : scriptedtoken::standard(ins, d, out);
        };
        channel = std::make_unique<sslstream>(&token);
        channel->setserverport(server.port);
        channel->open(0);
        pass();
        EXPECT_EQ(channel->status(), sslstate::IDLE);
        EXPECT_EQ(token.count(INS_TLS_CLOSE), 1);
        char buf[8];
        EXPECT_EQ(channel->read(buf, sizeof buf), -1);
        server.accept();
    }
}

// INS_TLS_CLOSE goes to the token whenever the channel is closed, whatever it was doing:
// idle, failed, or already told once. Its token may keep state we cannot see. A close made
// outside the token work (a release, a lease) is told in the channel's next token work.
TEST_F(sslchannel, closeistoldtothetokenineverystate)
{
    channel->setchannelid(2); // as the pool's wiring names it
    channel->reset(1);
    channel->tokenwork();
    EXPECT_EQ(token.count(INS_TLS_CLOSE), 1) << "idle, never used";
    gatesettings s = initialgatesettings();
    s.gateaddr = 0;
    writegatesettings(s);
    channel->open(2);
    EXPECT_EQ(channel->status(), sslstate::FAILED);
    channel->tokenwork();
    EXPECT_EQ(token.count(INS_TLS_CLOSE), 2) << "failed before it connected (page 0230)";
    channel->reset(1);
    channel->tokenwork();
    EXPECT_EQ(token.count(INS_TLS_CLOSE), 3) << "failed, then force-reset";
    for (const sent &c : token.log)
        EXPECT_EQ(c.id, 2);
    EXPECT_EQ(channel->status(), sslstate::IDLE);
}

TEST_F(sslchannel, releasekeepsorclosestheconnection)
{
    connectopen();
    channel->reset(0);
    EXPECT_EQ(channel->status(), sslstate::OPEN) << "nothing buffered: the connection survives";
    channel->open(1);
    EXPECT_EQ(channel->getid(), 1);
    EXPECT_EQ(token.count(INS_TLS_OPEN), 1) << "reused without a new handshake";
    ASSERT_EQ(channel->write("GET", 3), 3);
    for (int i = 0; i < 6; ++i)
        pass(0);
    EXPECT_EQ(token.log.back().id, 1) << "commands carry the id of the latest open";

    channel->reset(1);
    EXPECT_EQ(channel->status(), sslstate::IDLE);
    channel->tokenwork();
    EXPECT_EQ(token.count(INS_TLS_CLOSE), 1);
    EXPECT_TRUE(server.closedbychannel());
}

TEST_F(sslchannel, serverclosingwithrecordsunhandledstilldelivers)
{
    connectopen();
    server.send(record(23, "first") + record(23, "second") + record(23, "thi"));
    server.hangup();
    // While opened plaintext waits for the reader and a whole record waits behind it, the
    // socket is not read: the close is seen once the last record has been opened, and the
    // channel drains while the reader has not taken it.
    bytes got;
    ASSERT_TRUE(until([&] {
        if (got.size() < 11)
            got += readall();
        return channel->status() == sslstate::DRAINING;
    }));
    EXPECT_EQ(got, "firstsecond");
    EXPECT_EQ(channel->write("more", 4), 4) << "a draining channel drops what it is given";
    EXPECT_TRUE(until([&] {
        got += readall();
        return channel->status() == sslstate::IDLE;
    }));
    got += readall();
    EXPECT_EQ(got, "firstsecondthi");
    char buf[8];
    EXPECT_EQ(channel->read(buf, sizeof buf), -1) << "then the end is reported";
    EXPECT_EQ(token.count(INS_TLS_CLOSE), 1);
}

TEST_F(sslchannel, adrainingchannelleasedagainstartsafresh)
{
    connectopen();
    server.send(record(23, "tail"));
    server.hangup();
    ASSERT_TRUE(until([&] { return channel->status() == sslstate::DRAINING; }));
    EXPECT_EQ(readall(), "tail");
    channel->reset(0); // released after a complete reply, before the channel's next pass
    channel->open(0);
    EXPECT_EQ(channel->status(), sslstate::TCP_READY) << "a new connection for the new lease";
    EXPECT_EQ(channel->write("GET", 3), 0) << "held by the slot until the channel is open";
    const std::size_t before = token.log.size();
    channel->tokenwork();
    ASSERT_GE(token.log.size(), before + 2);
    EXPECT_EQ(token.log[before].ins, INS_TLS_CLOSE) << "the old session is closed before the new one opens";
    EXPECT_EQ(token.log[before + 1].ins, INS_TLS_OPEN);
    EXPECT_EQ(token.count(INS_TLS_CLOSE), 1);
}

TEST_F(sslchannel, serverclosingwithapartialrecordends)
{
    connectopen();
    server.send(record(23, "whole") + record(23, "cut").substr(0, 6));
    server.hangup();
    bytes got;
    EXPECT_TRUE(until([&] {
        got += readall();
        return channel->status() == sslstate::IDLE;
    }));
    EXPECT_EQ(got, "whole");
}

TEST_F(sslchannel, badrecordgetspage0010)
{
    connectopen();
    bytes bad = record(23, "x");
    bad[2] = 2; // TLS 1.1
    server.send(bad);
    ASSERT_TRUE(until([&] { return channel->status() == sslstate::FAILED; }));
    EXPECT_EQ(readall(), pagereply(PAGE_0010));
    EXPECT_EQ(channel->write("x", 1), 1) << "a failed channel drops what it is given";
}

TEST_F(sslchannel, tokenrefusals)
{
    struct row {
        const char *why;
        uint8_t openresult;
        bytes page;
    } rows[] = {
        {"not logged in", 2, pagereply(PAGE_0240)},
        {"refused", 1, ""},
        {"token gone", 255, ""},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.why);
        token.log.clear();
        token.answer = [&](uint8_t ins, const bytes &d, bytes &out) -> uint8_t {
            return ins == INS_TLS_OPEN ? r.openresult : scriptedtoken::standard(ins, d, out);
        };
        channel = std::make_unique<sslstream>(&token);
        channel->setserverport(server.port);
        channel->open(0);
        pass();
        EXPECT_EQ(channel->status(), sslstate::FAILED);
        EXPECT_EQ(token.count(INS_TLS_HANDSHAKE), 0);
        EXPECT_EQ(readall(), r.page);
        char buf[8];
        EXPECT_EQ(channel->read(buf, sizeof buf), -1);
        channel->open(0);
        EXPECT_NE(channel->status(), sslstate::FAILED) << "the next lease tries again";
        server.accept();
    }
}

TEST_F(sslchannel, noaddressgetspage0230)
{
    gatesettings s = initialgatesettings();
    s.gateaddr = 0;
    writegatesettings(s);
    channel->open(0);
    EXPECT_EQ(channel->status(), sslstate::FAILED);
    EXPECT_EQ(readall(), pagereply(PAGE_0230));
    channel->tokenwork();
    ASSERT_EQ(token.log.size(), 1u) << "the token is only told to close the channel";
    EXPECT_EQ(token.log[0].ins, INS_TLS_CLOSE);
}

TEST_F(sslchannel, auxiliarychannelgoestotheauxiliaryaddress)
{
    gatesettings s = initialgatesettings();
    s.gateaddr = 0;
    s.auxaddr = netio::loopback();
    writegatesettings(s);
    channel->open(3);
    pass();
    EXPECT_TRUE(server.accept());
    EXPECT_EQ(token.log.at(0).id, 3);
}

TEST_F(sslchannel, proxyconnectlineandreplies)
{
    peer proxy;
    struct row {
        const char *why;
        bytes reply;
        sslstate state;
        bytes page;
    } rows[] = {
        {"accepted", "HTTP/1.0 200 Connection established\r\n\r\n", sslstate::HANDSHAKE, ""},
        {"wrong credentials", "HTTP/1.0 407 Proxy Authentication Required\r\n\r\n", sslstate::FAILED, pagereply(PAGE_0210)},
        {"not a proxy", "\x16\x03\x01\x00\x02zz", sslstate::FAILED, pagereply(PAGE_0210)},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.why);
        viaproxy(proxy.port, "\r\nProxy-Authorization: Basic dXNlcjpwYXNz");
        said = false;
        channel = std::make_unique<sslstream>(&token);
        channel->open(0);
        EXPECT_EQ(channel->status(), sslstate::PROXY_CONNECT);
        pass();
        ASSERT_TRUE(proxy.accept());
        bytes line;
        ASSERT_TRUE(until([&] {
            line += proxy.take();
            return line.find("\r\n\r\n") != bytes::npos;
        }));
        EXPECT_EQ(line, "CONNECT gate.lumeko.test:443 HTTP/1.0\r\nProxy-Authorization: Basic dXNlcjpwYXNz\r\n\r\n");
        proxy.send(r.reply);
        ASSERT_TRUE(until([&] { return channel->status() == r.state; }));
        EXPECT_EQ(readall(), r.page);
        if (r.state == sslstate::HANDSHAKE) {
            EXPECT_TRUE(until([&] { return proxy.take() == record(22, "HELLO"); })) << "TLS through the tunnel";
            channel->reset(1);
        }
    }
}

// The proxy answers and closes in an orderly way: what it sent is read before the end
// counts, on every system (a reset instead is Linux's row, posix/proxyreset_test.cpp).
TEST_F(sslchannel, proxyreplyingandclosingisjudgedbyitsreply)
{
    peer proxy;
    struct row {
        const char *why;
        bytes reply;
        sslstate state;
        bytes page;
    } rows[] = {
        {"407, then the end", "HTTP/1.0 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic\r\n\r\n",
         sslstate::FAILED, pagereply(PAGE_0210)},
        {"part of a 403, then the end", "HTTP/1.1 403 Forb", sslstate::FAILED, pagereply(PAGE_0210)},
        {"the end without a reply", "", sslstate::IDLE, ""},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.why);
        viaproxy(proxy.port);
        channel = std::make_unique<sslstream>(&token);
        channel->open(0);
        pass();
        ASSERT_TRUE(proxy.accept());
        ASSERT_TRUE(until([&] { return proxy.take().find("\r\n\r\n") != bytes::npos; }));
        if (!r.reply.empty())
            proxy.send(r.reply);
        proxy.hangup();
        ASSERT_TRUE(until([&] { return channel->status() != sslstate::PROXY_CONNECT; }));
        EXPECT_EQ(channel->status(), r.state);
        EXPECT_EQ(readall(), r.page);
    }
}

TEST_F(sslchannel, proxyrefusingtheconnectiongetspage0200)
{
    uint16_t closedport;
    {
        peer gone;
        closedport = gone.port;
    }
    viaproxy(closedport);
    channel->open(0);
    ASSERT_TRUE(until([&] { return channel->status() == sslstate::FAILED; }));
    EXPECT_EQ(readall(), pagereply(PAGE_0200));

    direct();
    channel->setserverport(closedport);
    channel->open(0);
    ASSERT_TRUE(until([&] { return channel->status() != sslstate::TCP_READY && channel->status() != sslstate::HANDSHAKE; }));
    EXPECT_EQ(channel->status(), sslstate::IDLE) << "a refused direct connection ends without a page";
    char buf[8];
    EXPECT_EQ(channel->read(buf, sizeof buf), -1);
}

TEST_F(sslchannel, handshakeoutputnevergrowspastthebuffer)
{
    // A token that keeps producing handshake records: the channel ends instead of writing
    // past gate-out (the sanitizer build would see an overrun).
    token.answer = [this](uint8_t ins, const bytes &d, bytes &out) -> uint8_t {
        if (ins == INS_TLS_HANDSHAKE && said) {
            out = record(22, bytes(12000, 'k'));
            return 5;
        }
        return withhello(ins, d, out, said);
    };
    channel->open(0);
    pass();
    ASSERT_TRUE(server.accept());
    server.send(record(22, "SH"));
    ASSERT_TRUE(until([&] { return channel->status() != sslstate::HANDSHAKE; }));
    EXPECT_LE(channel->gateoutcount(), SSL_BUFFER);
    EXPECT_NE(channel->status(), sslstate::OPEN);
    EXPECT_TRUE(server.closedbychannel());
}

TEST_F(sslchannel, protectneveroverfillsgateout)
{
    connectopen();
    token.answer = [](uint8_t ins, const bytes &d, bytes &out) -> uint8_t {
        if (ins == INS_TLS_ENCRYPT) {
            out = record(23, d.substr(5) + bytes(400, 'p')); // far more overhead than allowed for
            return 0;
        }
        return scriptedtoken::standard(ins, d, out);
    };
    // The peer reads nothing, so gate-out fills.
    bytes chunk(16384, 'z');
    for (int i = 0; i < 40 && channel->status() == sslstate::OPEN; ++i) {
        channel->write(chunk.data(), static_cast<int>(chunk.size()));
        pass(0);
        ASSERT_LE(channel->gateoutcount(), SSL_BUFFER);
    }
}

TEST(sslrecordcheck, recordheads)
{
    struct row {
        const char *why;
        std::vector<unsigned char> head;
        size_t have; // bytes held (head plus body bytes)
        int want;
    } rows[] = {
        {"fewer than five bytes", {22, 3, 1, 0}, 4, 0},
        {"a bad head is judged only once its five bytes are in", {19, 3, 1, 0}, 4, 0},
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
        buf.resize(r.have, 0);
        EXPECT_EQ(recordlength(buf.data(), buf.size()), r.want);
    }
}

} // namespace
