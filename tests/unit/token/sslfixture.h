// The secure channel against a scripted token and a loopback peer that plays the server
// (or the HTTPS proxy in front of it). Records here are only framed bytes: the scripted
// token "protects" by wrapping plaintext in a record and "opens" by unwrapping it, which is
// all the channel may rely on.
#pragma once

#include "common/netio.h"
#include "common/tokenproto.h"
#include "gateway/token/gatesettings.h"
#include "gateway/token/pages.h"
#include "gateway/http/proxyreply.h"
#include "gateway/token/sslrecord.h"
#include "gateway/token/sslstream.h"

#include "testnet.h"

#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

using bytes = std::string;

inline bytes record(int type, const bytes &body)
{
    bytes r;
    r += static_cast<char>(type);
    r += '\x03';
    r += '\x01';
    r += static_cast<char>(body.size() >> 8);
    r += static_cast<char>(body.size() & 0xFF);
    return r + body;
}

inline bytes pagereply(int page)
{
    char buf[PAGE_REPLY_MAX];
    int n = makepagereply(buf, sizeof buf, page);
    return bytes(buf, static_cast<size_t>(n));
}

struct sent {
    uint8_t ins;
    bytes data; // without the trailing id
    uint8_t id;
};

// A token whose answers the test scripts. By default it behaves like a sound token that
// needs one server record ("SH") to finish the handshake.
class scriptedtoken : public tokenlink {
public:
    std::function<uint8_t(uint8_t ins, const bytes &data, bytes &reply)> answer;
    std::vector<sent> log;
    int count(uint8_t ins) const
    {
        int n = 0;
        for (const sent &s : log)
            n += s.ins == ins;
        return n;
    }

    uint8_t exchange(uint8_t ins, uint8_t *reply, uint16_t &replylen, const uint8_t *data,
                     uint16_t datalen) override
    {
        EXPECT_GE(datalen, 1);
        bytes d(reinterpret_cast<const char *>(data), datalen - 1u);
        log.push_back({ins, d, data[datalen - 1]});
        bytes out;
        uint8_t r = answer ? answer(ins, d, out) : standard(ins, d, out);
        EXPECT_LE(out.size(), replylen) << "reply larger than the capacity offered";
        if (replylen == 0) {
            EXPECT_TRUE(out.empty());
        }
        size_t n = std::min<size_t>(out.size(), replylen);
        if (n > 0)
            std::memcpy(reply, out.data(), n);
        replylen = static_cast<uint16_t>(n);
        return r;
    }

    static uint8_t standard(uint8_t ins, const bytes &d, bytes &out)
    {
        switch (ins) {
        case INS_TLS_HANDSHAKE:
            if (d.empty())
                return 4; // nothing more to say until the server speaks
            if (d.substr(5) == "SH") {
                out = record(22, "KEYS");
                return 4;
            }
            return d.substr(5) == "FIN" ? 0 : 4;
        case INS_TLS_DECRYPT:
            out = d.substr(5);
            return 0;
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
inline uint8_t withhello(uint8_t ins, const bytes &d, bytes &out, bool &said)
{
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
        listener = netio::listentcp(netio::loopback(), 0, 8);
        port = static_cast<uint16_t>(netio::localport(listener));
    }
    ~peer()
    {
        netio::closefd(conn);
        netio::closefd(listener);
    }
    bool accept()
    {
        netio::closefd(conn);
        conn = netio::acceptnb(listener);
        return conn >= 0;
    }
    void send(const bytes &b) { ASSERT_TRUE(netio::sendall(conn, b.data(), b.size())); }
    bytes take()
    {
        bytes got;
        char buf[65536];
        netio::iosize n;
        while ((n = netio::recvsome(conn, buf, sizeof buf)) > 0)
            got.append(buf, static_cast<size_t>(n));
        lastrecv = n;
        return got;
    }
    bool closedbychannel()
    {
        take();
        return lastrecv == 0 || lastrecv == -1;
    }
    void hangup() { netio::closefd(conn); }

    int listener = -1;
    int conn = -1;
    uint16_t port = 0;
    netio::iosize lastrecv = 0;
};

class sslchannel : public ::testing::Test {
protected:
    void SetUp() override
    {
        freshchannel();
        direct();
    }

    // A new channel to the test server, with a token that greets and an empty log.
    void freshchannel()
    {
        token.log.clear();
        said = false;
        token.answer = [this](uint8_t ins, const bytes &d, bytes &out) { return withhello(ins, d, out, said); };
        channel = std::make_unique<sslstream>(&token);
        channel->setserverport(server.port);
        channel->inuse = true; // as a browser connection's lease leaves it
    }
    void TearDown() override { resetgatesettings(); }

    void direct()
    {
        gatesettings s = initialgatesettings();
        s.gateaddr = netio::loopback();
        s.auxaddr = netio::loopback();
        writegatesettings(s);
    }
    void viaproxy(uint16_t port, const char *auth = "")
    {
        gatesettings s = initialgatesettings();
        s.proxyenabled = true;
        s.proxyaddr = netio::loopback();
        s.proxyport = port;
        std::snprintf(s.proxyauthheader, sizeof s.proxyauthheader, "%s", auth);
        writegatesettings(s);
    }

    // One network-loop cycle for the channel alone.
    void pass(int waitms = 20)
    {
        socketset sets;
        sets.clear();
        channel->tokenwork();
        channel->addfds(sets);
        sets.wait(waitms);
        channel->handlefds(sets);
    }
    // Cycles until cond holds (at most a second of cycles).
    bool until(const std::function<bool()> &cond)
    {
        for (int i = 0; i < 100; ++i) {
            if (cond())
                return true;
            pass();
        }
        return cond();
    }
    bytes readall()
    {
        bytes got;
        char buf[4096];
        int n;
        while ((n = channel->read(buf, sizeof buf)) > 0)
            got.append(buf, static_cast<size_t>(n));
        return got;
    }
    // The gate's half of the handshake once the token's hello is in: its hello, then the
    // token's keys, then its finish.
    void serverfinish()
    {
        server.send(record(22, "SH"));
        bytes keys;
        ASSERT_TRUE(until([&] {
            keys += server.take();
            return keys == record(22, "KEYS");
        }));
        server.send(record(20, "FIN"));
    }
    // Opens channel 0 and takes it through the handshake with the standard token.
    void connectopen()
    {
        channel->open(0);
        pass();
        ASSERT_TRUE(server.accept());
        ASSERT_TRUE(until([&] { return server.take() == record(22, "HELLO"); }));
        ASSERT_NO_FATAL_FAILURE(serverfinish());
        ASSERT_TRUE(until([&] { return channel->status() == sslstate::OPEN; }));
    }

    bool said = false;
    scriptedtoken token;
    peer server;
    std::unique_ptr<sslstream> channel;
};
