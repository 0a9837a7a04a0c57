// tokendevice against a scripted PC/SC stack: which reader it takes, the command frame it
// builds, how it cuts replies, and how it heals after a card reset, a card that lost power
// or left, and a pcscd that stopped or restarted.
#include "fakepcsc.h"

#include "common/pcsc.h"
#include "common/tokenproto.h"
#include "gateway/token/tokendevice.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class TokenDevice : public ::testing::Test {
protected:
    void SetUp() override { fake = fakepcsc{}; }

    // A device connected to a single token reader.
    void connectone(tokendevice &device)
    {
        fake.readers = {"Corvalent KARVEX 00 00"};
        ASSERT_EQ(device.connecttoken(), 1);
    }
};

struct readercase {
    const char *why;
    std::vector<std::string> readers;
    std::vector<std::string> refusing;
    int result;
    const char *taken; // reader name remembered, "" when none
    std::vector<std::string> tried;
};

TEST_F(TokenDevice, ChoosesTheFirstReaderWithTheExactPrefixThatAccepts)
{
    const readercase cases[] = {
        {"exactly the prefix", {"Corvalent KARVEX"}, {}, 1, "Corvalent KARVEX", {"Corvalent KARVEX"}},
        {"prefix continued", {"Corvalent KARVEX 00 00"}, {}, 1, "Corvalent KARVEX 00 00", {"Corvalent KARVEX 00 00"}},
        {"differs only in case", {"Corvalent Karvex 00 00", "CORVALENT KARVEX"}, {}, 0, "", {}},
        {"prefix later in the name", {"USB Corvalent KARVEX"}, {}, 0, "", {}},
        {"shorter than the prefix", {"Corvalent KARVE"}, {}, 0, "", {}},
        {"other readers skipped", {"Generic CCID 00", "Corvalent KARVEX 01"}, {}, 1, "Corvalent KARVEX 01",
         {"Corvalent KARVEX 01"}},
        {"first refuses, second used", {"Corvalent KARVEX A", "Corvalent KARVEX B"}, {"Corvalent KARVEX A"}, 1,
         "Corvalent KARVEX B", {"Corvalent KARVEX A", "Corvalent KARVEX B"}},
        {"every match refuses", {"Corvalent KARVEX A", "Corvalent KARVEX B"},
         {"Corvalent KARVEX A", "Corvalent KARVEX B"}, 0, "", {"Corvalent KARVEX A", "Corvalent KARVEX B"}},
        {"no readers", {}, {}, 0, "", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        fake = fakepcsc{};
        fake.readers = c.readers;
        fake.refusing = c.refusing;
        tokendevice device;
        EXPECT_EQ(device.connecttoken(), c.result);
        EXPECT_STREQ(device.readername(), c.taken);
        EXPECT_EQ(fake.connected, c.tried);
    }
}

TEST_F(TokenDevice, NoContextMeansNoToken)
{
    fake.contextfails = true;
    fake.readers = {"Corvalent KARVEX"};
    tokendevice device;
    EXPECT_EQ(device.connecttoken(), 0);
    EXPECT_TRUE(fake.connected.empty());
}

TEST_F(TokenDevice, BuildsTheCommandFrame)
{
    tokendevice device;
    connectone(device);
    fake.replies.push_back(okreply({1, 2, 3}, 0));
    const uint8_t data[] = {0xAA, 0xBB, 0xCC};
    uint8_t reply[300];
    uint16_t replylen = 300;
    EXPECT_EQ(device.exchange(INS_LOCAL_HTTP, reply, replylen, data, 3), 0);
    ASSERT_EQ(fake.commands.size(), 1u);
    const std::vector<uint8_t> expected = {0xDE, 0x31, 0, 0, 3, 0, 0x2C, 0x01, 0xAA, 0xBB, 0xCC};
    EXPECT_EQ(fake.commands[0], expected);
    EXPECT_EQ(replylen, 3);
    EXPECT_EQ(std::vector<uint8_t>(reply, reply + 3), (std::vector<uint8_t>{1, 2, 3}));
}

struct replycase {
    const char *why;
    fakereply card;
    uint16_t capacity;
    uint8_t result;
    uint16_t copied;
};

TEST_F(TokenDevice, CutsRepliesToTheCallersCapacity)
{
    const std::vector<uint8_t> ten = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    const replycase cases[] = {
        {"fits", okreply(ten, 0), 16, 0, 10},
        {"longer than capacity: cut, result still the last byte", okreply(ten, 0x41), 4, 0x41, 4},
        {"no reply wanted", okreply(ten, 0), 0, 0, 0},
        {"status bytes only", okreply({}, 7), 16, 7, 0},
        {"one byte: no status, transport failure", {SCARD_S_SUCCESS, {0x90}}, 16, 255, 16},
        {"nothing at all", {SCARD_S_SUCCESS, {}}, 16, 255, 16},
        {"transmit failed", {(long)SCARD_E_NOT_TRANSACTED, {}}, 16, 255, 16},
        {"reader timed out", {(long)SCARD_E_TIMEOUT, {}}, 16, 255, 16},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        fake = fakepcsc{};
        tokendevice device;
        connectone(device);
        fake.replies.push_back(c.card);
        uint8_t reply[16] = {};
        uint16_t replylen = c.capacity;
        EXPECT_EQ(device.exchange(INS_PING, c.capacity > 0 ? reply : nullptr, replylen, nullptr, 0), c.result);
        EXPECT_EQ(replylen, c.copied);
        ASSERT_EQ(fake.commands.size(), 1u);
        EXPECT_EQ(fake.commands[0][6], c.capacity & 0xFF);
        EXPECT_EQ(fake.commands[0][7], c.capacity >> 8);
        for (uint16_t k = 0; k < c.copied && c.result != 255; ++k)
            EXPECT_EQ(reply[k], ten[k]);
    }
}

TEST_F(TokenDevice, RefusesWhatCannotBeSent)
{
    tokendevice device;
    uint16_t none = 0;
    EXPECT_EQ(device.exchange(INS_PING, nullptr, none, nullptr, 0), 255) << "not connected";
    connectone(device);
    std::vector<uint8_t> big(TOKEN_DATA_MAX + 1, 0);
    EXPECT_EQ(device.exchange(INS_LOCAL_HTTP, nullptr, none, big.data(), static_cast<uint16_t>(big.size())), 255);
    uint16_t want = 10;
    EXPECT_EQ(device.exchange(INS_PING, nullptr, want, nullptr, 0), 255) << "capacity without a buffer";
    EXPECT_TRUE(fake.commands.empty());
    std::vector<uint8_t> largest(TOKEN_DATA_MAX, 0x5A);
    fake.replies.push_back(okreply({}, 0));
    EXPECT_EQ(device.exchange(INS_TLS_ENCRYPT, nullptr, none, largest.data(), TOKEN_DATA_MAX), 0);
    ASSERT_EQ(fake.commands.size(), 1u);
    EXPECT_EQ(fake.commands[0].size(), TOKEN_COMMAND_MAX);
}

TEST_F(TokenDevice, SurvivesACardResetWithOneRetryOnANewHandle)
{
    tokendevice device;
    connectone(device);
    const long first = 100; // the fake's first handle
    fake.replies.push_back({(long)SCARD_W_RESET_CARD, {}});
    fake.replies.push_back(okreply({9}, 3));
    uint8_t reply[4];
    uint16_t replylen = 4;
    EXPECT_EQ(device.exchange(INS_PING, reply, replylen, nullptr, 0), 3);
    EXPECT_EQ(replylen, 1);
    ASSERT_EQ(fake.transmithandles.size(), 2u);
    EXPECT_EQ(fake.transmithandles[0], first);
    EXPECT_NE(fake.transmithandles[1], first);
    EXPECT_EQ(fake.commands[0], fake.commands[1]) << "the same command is repeated";
    EXPECT_EQ(fake.connected.back(), "Corvalent KARVEX 00 00") << "the remembered reader";
    EXPECT_EQ(fake.disconnected, std::vector<long>{first}) << "the dead handle is released";

    fake.replies.push_back(okreply({}, 0));
    uint16_t none = 0;
    EXPECT_EQ(device.exchange(INS_PING, nullptr, none, nullptr, 0), 0);
    EXPECT_EQ(fake.transmithandles.back(), fake.transmithandles[1]) << "later exchanges use the new handle";
}

TEST_F(TokenDevice, RepeatedResetsHoldOneHandle)
{
    tokendevice device;
    connectone(device);
    for (int k = 0; k < 300; ++k) {
        fake.replies.push_back({(long)SCARD_W_RESET_CARD, {}});
        fake.replies.push_back(okreply({}, 0));
        uint16_t none = 0;
        ASSERT_EQ(device.exchange(INS_PING, nullptr, none, nullptr, 0), 0) << "reset " << k;
    }
    EXPECT_EQ(fake.openhandles, 1);
}

TEST_F(TokenDevice, ASecondResetOrAFailedReconnectIsATransportFailure)
{
    {
        tokendevice device;
        connectone(device);
        fake.replies.push_back({(long)SCARD_W_RESET_CARD, {}});
        fake.replies.push_back({(long)SCARD_W_RESET_CARD, {}});
        fake.replies.push_back(okreply({}, 0));
        uint16_t none = 0;
        EXPECT_EQ(device.exchange(INS_PING, nullptr, none, nullptr, 0), 255);
        EXPECT_EQ(fake.commands.size(), 2u) << "retried once only";
    }
    fake = fakepcsc{};
    {
        tokendevice device;
        connectone(device);
        fake.reconnectfails = true;
        fake.replies.push_back({(long)SCARD_W_RESET_CARD, {}});
        uint8_t reply[4];
        uint16_t replylen = 4;
        EXPECT_EQ(device.exchange(INS_PING, reply, replylen, nullptr, 0), 255);
        EXPECT_EQ(replylen, 4) << "left as it was";
        EXPECT_EQ(fake.commands.size(), 1u);
    }
}

TEST_F(TokenDevice, AFailedReconnectIsTriedAgainByTheNextExchange)
{
    tokendevice device;
    connectone(device);
    uint16_t none = 0;
    // The card is away for a moment: the reconnect after the reset fails, the old handle stays.
    fake.connectresults = {(long)SCARD_E_NO_SMARTCARD};
    fake.replies.push_back({(long)SCARD_W_RESET_CARD, {}});
    EXPECT_EQ(device.exchange(INS_PING, nullptr, none, nullptr, 0), 255);
    EXPECT_EQ(fake.openhandles, 1) << "the old handle is kept, not released before a new one exists";

    // The card is back: the next exchange meets the reset again and reconnects.
    fake.replies.push_back({(long)SCARD_W_RESET_CARD, {}});
    fake.replies.push_back(okreply({}, 0));
    EXPECT_EQ(device.exchange(INS_PING, nullptr, none, nullptr, 0), 0);
    fake.replies.push_back(okreply({}, 6));
    EXPECT_EQ(device.exchange(INS_PING, nullptr, none, nullptr, 0), 6) << "the third exchange reaches the card";
    EXPECT_EQ(fake.log, (std::vector<std::string>{"establish 7", "connect 100@7", "transmit 100", "transmit 100",
                                                  "connect 101@7", "disconnect 100", "transmit 101", "transmit 101"}));
    EXPECT_EQ(fake.openhandles, 1);
}

struct healcase {
    const char *why;
    long rc;
    std::vector<std::string> log; // after connecting handle 100 on context 7
    uint8_t result;
};

TEST_F(TokenDevice, EachPcscAnswerHasOneRepair)
{
    // A dead handle: a new one on the same context first, the old one released after, the
    // command once more. A forgotten context: a new context, a handle on it, once more.
    const std::vector<std::string> newhandle = {"transmit 100", "connect 101@7", "disconnect 100", "transmit 101"};
    const std::vector<std::string> newcontext = {"transmit 100", "establish 8", "disconnect 100", "release 7",
                                                 "connect 101@8", "transmit 101"};
    const healcase cases[] = {
        {"reset by another client", (long)SCARD_W_RESET_CARD, newhandle, 5},
        {"powered down under the handle", (long)SCARD_W_UNPOWERED_CARD, newhandle, 5},
        {"card left and came back", (long)SCARD_W_REMOVED_CARD, newhandle, 5},
        {"powered down after an interleaved connect", (long)SCARD_E_PROTO_MISMATCH, newhandle, 5},
        {"pcscd not running", (long)SCARD_E_NO_SERVICE, newcontext, 5},
        {"pcscd stopped", (long)SCARD_E_SERVICE_STOPPED, newcontext, 5},
        {"context or handle unknown to a restarted pcscd", (long)SCARD_E_INVALID_HANDLE, newcontext, 5},
        {"reader unavailable after a restart", (long)SCARD_E_READER_UNAVAILABLE, newcontext, 5},
        {"daemon connection broken", (long)SCARD_F_COMM_ERROR, newcontext, 5},
        {"not transacted: nothing to heal", (long)SCARD_E_NOT_TRANSACTED, {"transmit 100"}, 255},
        {"timeout: nothing to heal", (long)SCARD_E_TIMEOUT, {"transmit 100"}, 255},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        fake = fakepcsc{};
        tokendevice device;
        connectone(device);
        fake.log.clear();
        fake.replies.push_back({c.rc, {}});
        fake.replies.push_back(okreply({}, 5));
        uint16_t none = 0;
        EXPECT_EQ(device.exchange(INS_PING, nullptr, none, nullptr, 0), c.result);
        EXPECT_EQ(fake.log, c.log);
        EXPECT_EQ(fake.openhandles, 1);
        EXPECT_EQ(fake.opencontexts, 1);
    }
}

TEST_F(TokenDevice, OutlivesAPcscdRestart)
{
    tokendevice device;
    connectone(device);
    uint16_t none = 0;
    // pcscd is down: no new context yet, and nothing of the old state is thrown away.
    fake.establishresults = {(long)SCARD_E_NO_SERVICE};
    fake.replies.push_back({(long)SCARD_E_NO_SERVICE, {}});
    EXPECT_EQ(device.exchange(INS_PING, nullptr, none, nullptr, 0), 255);
    // pcscd is back, the card not yet: a new context, no handle.
    fake.connectresults = {(long)SCARD_E_UNKNOWN_READER};
    fake.replies.push_back({(long)SCARD_E_NO_SERVICE, {}});
    EXPECT_EQ(device.exchange(INS_PING, nullptr, none, nullptr, 0), 255);
    // The card is back: the next exchange connects first and then sends.
    fake.replies.push_back(okreply({}, 0));
    EXPECT_EQ(device.exchange(INS_PING, nullptr, none, nullptr, 0), 0);
    EXPECT_EQ(fake.log, (std::vector<std::string>{"establish 7", "connect 100@7", "transmit 100", "transmit 100",
                                                  "establish 8", "disconnect 100", "release 7", "connect 101@8",
                                                  "transmit 101"}));
    EXPECT_EQ(fake.openhandles, 1);
    EXPECT_EQ(fake.opencontexts, 1);
}

TEST_F(TokenDevice, AReconnectThatMeetsARestartedPcscdTakesANewContext)
{
    tokendevice device;
    connectone(device);
    fake.log.clear();
    fake.connectresults = {(long)SCARD_E_INVALID_HANDLE};
    fake.replies.push_back({(long)SCARD_W_RESET_CARD, {}});
    fake.replies.push_back(okreply({}, 0));
    uint16_t none = 0;
    EXPECT_EQ(device.exchange(INS_PING, nullptr, none, nullptr, 0), 0);
    EXPECT_EQ(fake.log, (std::vector<std::string>{"transmit 100", "establish 8", "disconnect 100", "release 7",
                                                  "connect 101@8", "transmit 101"}));
}

TEST_F(TokenDevice, RepeatedRestartsHoldOneContextAndOneHandle)
{
    tokendevice device;
    connectone(device);
    for (int k = 0; k < 300; ++k) {
        fake.replies.push_back({k % 2 ? (long)SCARD_E_NO_SERVICE : (long)SCARD_E_PROTO_MISMATCH, {}});
        fake.replies.push_back(okreply({}, 0));
        uint16_t none = 0;
        ASSERT_EQ(device.exchange(INS_PING, nullptr, none, nullptr, 0), 0) << "round " << k;
    }
    EXPECT_EQ(fake.openhandles, 1);
    EXPECT_EQ(fake.opencontexts, 1);
}

TEST_F(TokenDevice, DisconnectForgetsTheHandleAndTheContextIsReleased)
{
    {
        tokendevice device;
        connectone(device);
        EXPECT_EQ(device.disconnect(), SCARD_S_SUCCESS);
        EXPECT_EQ(fake.openhandles, 0);
        uint16_t none = 0;
        EXPECT_EQ(device.exchange(INS_PING, nullptr, none, nullptr, 0), 255);
        EXPECT_TRUE(fake.commands.empty());
    }
    EXPECT_TRUE(fake.contextreleased);

    fake = fakepcsc{};
    {
        // A repair still due when the program ends: nothing is tried after the disconnect.
        tokendevice device;
        connectone(device);
        fake.establishresults = {(long)SCARD_E_NO_SERVICE};
        fake.replies.push_back({(long)SCARD_E_NO_SERVICE, {}});
        fake.replies.push_back({(long)SCARD_E_NO_SERVICE, {}});
        uint16_t none = 0;
        EXPECT_EQ(device.exchange(INS_PING, nullptr, none, nullptr, 0), 255);
        fake.establishresults = {(long)SCARD_S_SUCCESS};
        fake.connectresults = {(long)SCARD_E_UNKNOWN_READER};
        EXPECT_EQ(device.exchange(INS_PING, nullptr, none, nullptr, 0), 255);
        device.disconnect();
        const size_t before = fake.log.size();
        EXPECT_EQ(device.exchange(INS_PING, nullptr, none, nullptr, 0), 255);
        EXPECT_EQ(fake.log.size(), before);
    }
}

} // namespace
