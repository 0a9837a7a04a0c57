// The local channel against a scripted token: when a request goes out and in what pieces,
// what each result does to the reply and the state, the settings flags it reports, and the mends
// (a transport failure abandons the exchange, bytes after a finished reply are dropped, a
// reply never overruns the reply buffer).
#include "scriptedtoken.h"

#include "common/tokenproto.h"
#include "gateway/token/gatesettings.h"
#include "gateway/token/localstream.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

std::string post(size_t body, const char *name = "Content-Length")
{
    return "POST /lumekolocal/ HTTP/1.1\r\n" + std::string(name) + ": " + std::to_string(body) + "\r\n\r\n" +
           std::string(body, 'b');
}

std::string chunked(size_t body)
{
    return "POST /lumekolocal/ HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n" + [&] {
        char size[32];
        std::snprintf(size, sizeof size, "%zx\r\n", body);
        return std::string(size);
    }() + std::string(body, 'c') + "\r\n0\r\n\r\n";
}

class LocalStream : public ::testing::Test {
protected:
    void SetUp() override
    {
        resetgatesettings();
        channel = std::make_unique<localstream>(&token);
        channel->open(0);
    }
    void TearDown() override { resetgatesettings(); }

    // One cycle of the network loop as the channel sees it.
    void pass()
    {
        channel->tokenwork();
        channel->addfds(sets);
        channel->handlefds(sets);
    }

    void writeall(const std::string &bytes)
    {
        ASSERT_EQ(channel->write(bytes.data(), static_cast<int>(bytes.size())), static_cast<int>(bytes.size()));
    }

    std::string readall()
    {
        std::string out;
        char buf[4096];
        int n;
        while ((n = channel->read(buf, sizeof buf)) > 0)
            out.append(buf, static_cast<size_t>(n));
        return out;
    }

    // Request bytes the token received across all INS_LOCAL_HTTP commands, channel ids removed.
    std::string received()
    {
        std::string out;
        for (auto &c : token.sent)
            if (c.ins == INS_LOCAL_HTTP)
                out.append(c.data.begin(), c.data.end() - 1);
        return out;
    }

    scriptedtoken token;
    std::unique_ptr<localstream> channel;
    socketset sets;
};

struct completecase {
    const char *why;
    std::string request;
};

TEST_F(LocalStream, ACompleteRequestGoesOutInOneExchangeWhetherWholeOrByteByByte)
{
    const completecase cases[] = {
        {"no body", "GET /lumekolocal/ HTTP/1.1\r\nHost: localhost:28016\r\n\r\n"},
        {"counted", post(10)},
        {"counted, lower-case name", post(7, "content-length")},
        {"counted, exactly one piece of body", post(LOCAL_PIECE - 200)},
        {"chunked", chunked(300)},
        {"chunked with a trailer",
         "POST /lumekolocal/ HTTP/1.1\r\ntransfer-encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\nX-T: 1\r\n\r\n"},
    };
    for (const auto &c : cases) {
        for (bool bytewise : {false, true}) {
            SCOPED_TRACE(std::string(c.why) + (bytewise ? ", byte by byte" : ", whole"));
            token.sent.clear();
            channel = std::make_unique<localstream>(&token);
            channel->open(0);
            token.answer(1, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
            if (bytewise) {
                for (size_t k = 0; k < c.request.size(); ++k) {
                    ASSERT_EQ(channel->write(&c.request[k], 1), 1);
                    pass();
                    if (k + 1 < c.request.size() && !token.sent.empty()) {
                        ADD_FAILURE() << "sent after " << k + 1 << " of " << c.request.size() << " bytes";
                        break;
                    }
                }
            } else {
                writeall(c.request);
                pass();
            }
            ASSERT_EQ(token.sent.size(), 1u);
            EXPECT_EQ(token.sent[0].capacity, LOCAL_REPLY_WANTED);
            EXPECT_EQ(token.sent[0].data.back(), 0) << "the channel id ends the data";
            EXPECT_EQ(received(), c.request);
            EXPECT_EQ(channel->toolong(), 0);
        }
    }
}

TEST_F(LocalStream, TheReplyIsReadAndThenTheChannelFrees)
{
    EXPECT_EQ(channel->read(nullptr, 0), 0) << "busy, nothing yet";
    writeall(post(3));
    const std::string page = "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\npage";
    token.answer(1, page);
    pass();
    EXPECT_EQ(channel->state(), localstate::FINISHED);
    // Reply bytes are the reader's to fetch: its readiness says so, not the loop's.
    EXPECT_EQ(channel->canread(), 1);
    EXPECT_FALSE(channel->haspending()) << "bytes for a reader are no work of the channel's";
    EXPECT_EQ(readall(), page);
    EXPECT_EQ(channel->haspending(), 0);
    EXPECT_EQ(channel->isidle(), 0);
    pass();
    EXPECT_EQ(channel->state(), localstate::FREE);
    char b[4];
    EXPECT_EQ(channel->read(b, 4), -1);
}

TEST_F(LocalStream, LargeRequestsGoOutInPiecesAndNothingIsLeftBehind)
{
    const completecase cases[] = {
        {"declared body above one piece", post(100000)},
        {"body within one piece, head and body above it", post(LOCAL_PIECE - 10)},
        {"chunked above one piece", chunked(40000)},
        {"exactly two pieces", post(2 * LOCAL_PIECE - 48)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        token.sent.clear();
        channel = std::make_unique<localstream>(&token);
        channel->open(0);
        // The token answers "finished" once it holds the whole request.
        size_t held = 0;
        token.responder = [&](const sentcommand &cmd) {
            held += cmd.data.size() - 1;
            return scriptedanswer{static_cast<uint8_t>(held == c.request.size() ? 1 : 0), {}};
        };
        size_t offered = 0;
        for (int cycle = 0; cycle < 100 && channel->state() == localstate::BUSY; ++cycle) {
            if (offered < c.request.size())
                offered += static_cast<size_t>(channel->write(
                    c.request.data() + offered, static_cast<int>(std::min<size_t>(8000, c.request.size() - offered))));
            pass();
        }
        token.responder = nullptr;
        const std::string got = received();
        EXPECT_EQ(got.size(), c.request.size());
        EXPECT_TRUE(got == c.request) << "the bytes arrive in order";
        EXPECT_EQ(channel->state(), localstate::FREE) << "finished and read";
        for (auto &s : token.sent)
            EXPECT_LE(s.data.size(), static_cast<size_t>(LOCAL_PIECE + 1));
    }
}

TEST_F(LocalStream, ADeclaredLongBodyIsSentAtOnce)
{
    const std::string head = post(16385).substr(0, post(16385).size() - 16385);
    writeall(head + "x");
    token.answer(0);
    pass();
    EXPECT_EQ(channel->toolong(), 1);
    ASSERT_EQ(token.sent.size(), 1u);
    EXPECT_EQ(received(), head + "x");
}

TEST_F(LocalStream, ALeaseRightAfterAFinishedReleaseCarriesTheNextRequest)
{
    // Slot A reads the whole reply and releases; slot B, later in the same cycle, leases
    // the channel before the channel's own handlefds has run.
    writeall(post(1));
    token.answer(1, "HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\na");
    channel->tokenwork();
    channel->addfds(sets);
    readall();
    channel->reset(0);
    channel->inuse = 0;
    channel->inuse = 1;
    channel->open(0);
    const std::string second = post(2);
    writeall(second);
    channel->handlefds(sets);
    EXPECT_EQ(channel->state(), localstate::BUSY);
    token.answer(1, "HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nb");
    pass();
    ASSERT_EQ(token.sent.size(), 2u);
    EXPECT_EQ(std::string(token.sent[1].data.begin(), token.sent[1].data.end() - 1), second);
    EXPECT_EQ(readall(), "HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nb");
}

// The settings flags are the token's word that other channels' sessions are gone: the
// channel reports them, once, and leaves the other channels and the settings alone (the
// pool acts on the report; its own tests show how).
TEST_F(LocalStream, NewSettingsAreReportedOnceAndNotActedOn)
{
    const std::string page = "HTTP/1.1 200 OK\r\n\r\n";
    const struct {
        const char *why;
        uint8_t result;
        bool gate, aux;
        localstate after;
        std::string delivered;
    } rows[] = {
        {"gate settings with a reply", 0x81, true, false, localstate::FINISHED, page},
        {"auxiliary settings, done without a reply", 0x42, false, true, localstate::FREE, ""},
        {"both with a reply", 0xC1, true, true, localstate::FINISHED, page},
        {"a reply and no news", 0x01, false, false, localstate::FINISHED, page},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.why);
        token.sent.clear();
        channel = std::make_unique<localstream>(&token);
        channel->open(0);
        writeall(post(1));
        token.answer(r.result, page);
        pass();
        EXPECT_EQ(channel->state(), r.after);
        EXPECT_EQ(readall(), r.delivered) << "a reply of 2 is dropped";
        ASSERT_EQ(token.sent.size(), 1u) << "no reload of the channel's own";
        const settingschange first = channel->takesettingschange();
        EXPECT_EQ(first.gate, r.gate);
        EXPECT_EQ(first.aux, r.aux);
        const settingschange again = channel->takesettingschange();
        EXPECT_FALSE(again.gate || again.aux) << "a report is handed over once";
    }
}

TEST_F(LocalStream, ATransportFailureAbandonsTheExchange)
{
    const std::string request = post(40000);
    writeall(request.substr(0, 20000));
    token.answer(255);
    pass();
    EXPECT_EQ(channel->state(), localstate::FREE);
    EXPECT_EQ(channel->isidle(), 1);
    EXPECT_EQ(channel->write(request.data() + 20000, 100), 0) << "refuses the rest: the slot closes";
    char b[8];
    EXPECT_EQ(channel->read(b, 8), -1);
    pass();
    pass();
    EXPECT_EQ(token.sent.size(), 1u) << "no later piece of the broken request";
    // The settings flags mean nothing in a failure (255 has every bit set).
    const settingschange change = channel->takesettingschange();
    EXPECT_FALSE(change.gate || change.aux);
    // Released and leased again, the channel carries the next request.
    channel->reset(0);
    channel->open(0);
    writeall(post(2));
    token.answer(1, "HTTP/1.1 200 OK\r\n\r\n");
    pass();
    EXPECT_EQ(channel->state(), localstate::FINISHED);
}

TEST_F(LocalStream, ATokenThatWantsMoreAfterTheWholeRequestIsLetGo)
{
    // A card reset in the middle of an upload: the token lost the pieces before it and takes
    // the rest for a new request, so it still wants more when the browser has sent all it
    // will. The channel must not wait for bytes that never come.
    const completecase cases[] = {
        {"declared body above one piece", post(100000)},
        {"exactly two pieces", post(2 * LOCAL_PIECE - 48)},
        {"whole request in one piece", post(10)},
        {"chunked body above one piece", chunked(100000)},
        {"chunked, the last piece only the closing chunk", chunked(2 * LOCAL_PIECE - 65)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        token.sent.clear();
        channel = std::make_unique<localstream>(&token);
        channel->open(0);
        token.responder = [](const sentcommand &) { return scriptedanswer{0, {'x'}}; };
        size_t offered = 0;
        for (int cycle = 0; cycle < 100 && offered < c.request.size(); ++cycle) {
            offered += static_cast<size_t>(channel->write(
                c.request.data() + offered, static_cast<int>(std::min<size_t>(8000, c.request.size() - offered))));
            if (offered == c.request.size())
                channel->requestwritten(); // as the slot does, right after the last byte
            pass();
        }
        pass();
        pass();
        token.responder = nullptr;
        EXPECT_TRUE(received() == c.request) << "every byte went out before the channel gave up";
        EXPECT_EQ(channel->state(), localstate::FREE);
        char b[8];
        EXPECT_EQ(channel->read(b, 8), -1) << "the browser connection closes";
        EXPECT_EQ(channel->write(b, 8), 0);
    }
    // A token that wants more before the end is still fed: only the last piece decides.
    channel = std::make_unique<localstream>(&token);
    channel->open(0);
    token.sent.clear();
    const std::string request = post(40000);
    writeall(request.substr(0, 20000));
    token.answer(0);
    pass();
    EXPECT_EQ(channel->state(), localstate::BUSY);
    writeall(request.substr(20000));
    token.answer(0);
    token.answer(1, "HTTP/1.1 200 OK\r\n\r\n");
    pass();
    pass();
    EXPECT_EQ(channel->state(), localstate::FINISHED);
    EXPECT_TRUE(received() == request);
}

TEST_F(LocalStream, BytesAfterAFinishedReplyAreDropped)
{
    const std::string request = post(30000);
    writeall(request.substr(0, 20000));
    token.answer(1, "HTTP/1.1 413 Too Large\r\nContent-Length: 0\r\n\r\n");
    pass();
    EXPECT_EQ(channel->state(), localstate::FINISHED);
    EXPECT_EQ(channel->requestcount(), 0);
    EXPECT_EQ(channel->write(request.data() + 20000, 10000), 10000) << "taken and dropped";
    pass();
    EXPECT_EQ(token.sent.size(), 1u);
    readall();
    pass();
    EXPECT_EQ(channel->state(), localstate::FREE);
}

TEST_F(LocalStream, UnknownResultsEndTheExchangeWithoutAReply)
{
    // An error code of the token (here "instruction not known") must not leave the browser
    // connection waiting for a reply that never comes.
    for (uint8_t result : {uint8_t(0x05), uint8_t(0x3F)}) {
        SCOPED_TRACE(static_cast<int>(result));
        channel = std::make_unique<localstream>(&token);
        channel->open(0);
        writeall(post(1));
        token.answer(result, "junk");
        pass();
        EXPECT_EQ(channel->state(), localstate::FREE);
        char b[8];
        EXPECT_EQ(channel->read(b, 8), -1);
        EXPECT_EQ(channel->write(b, 8), 0);
    }
}

TEST_F(LocalStream, NoExchangeUntilAWholeReplyFits)
{
    const std::string request = post(60000);
    size_t offered = 0;
    auto offer = [&] {
        offered += static_cast<size_t>(channel->write(request.data() + offered,
                                                      static_cast<int>(request.size() - offered)));
    };
    offer();
    token.answer(0, std::string(16000, 'r'));
    pass();
    ASSERT_EQ(channel->replycount(), 16000);
    offer();
    pass();
    EXPECT_EQ(token.sent.size(), 1u) << "16000 held: another 16896 would not fit";
    EXPECT_FALSE(channel->haspending()) << "no room for a piece, and reply bytes are the reader's";
    EXPECT_EQ(channel->canread(), 1);
    char buf[200];
    EXPECT_EQ(channel->read(buf, sizeof buf), 200);
    EXPECT_EQ(channel->haspending(), 1) << "room now: a piece is due";
    token.answer(0, std::string(16894, 'r'));
    pass();
    EXPECT_EQ(token.sent.size(), 2u);
    EXPECT_EQ(channel->replycount(), 15800 + 16894);
}

TEST_F(LocalStream, ChannelBasics)
{
    localstream idle(&token);
    EXPECT_EQ(idle.isidle(), 1);
    EXPECT_EQ(idle.issecure(), 0);
    EXPECT_EQ(idle.isfailed(), 0);
    char b[4];
    EXPECT_EQ(idle.read(b, 4), -1);
    idle.open(0);
    EXPECT_EQ(idle.state(), localstate::BUSY);
    EXPECT_EQ(idle.getid(), 0);
    // The buffer takes what fits and no more.
    std::string big(LOCAL_BUFFER + 10, 'x');
    EXPECT_EQ(idle.write(big.data(), static_cast<int>(big.size())), LOCAL_BUFFER);
    EXPECT_EQ(idle.write(big.data(), 5), 0);
    // reset empties the buffers and leaves the state; open on a busy channel changes nothing.
    idle.reset(0);
    EXPECT_EQ(idle.requestcount(), 0);
    EXPECT_EQ(idle.state(), localstate::BUSY);
    idle.open(3);
    EXPECT_EQ(idle.getid(), 0);
    idle.close();
    EXPECT_EQ(idle.isidle(), 1);
}

TEST_F(LocalStream, WithoutATokenARequestIsAbandoned)
{
    localstream orphan(nullptr);
    orphan.open(0);
    const std::string request = post(1);
    orphan.write(request.data(), static_cast<int>(request.size()));
    orphan.tokenwork();
    EXPECT_EQ(orphan.state(), localstate::FREE);
}

} // namespace
