/*
 * Drives the software token's card through the same call a reader would use: a framed command goes
 * into transmit, and reply data followed by two status bytes comes back. The fixture's send builds
 * the frame, checks the reply's bounds and returns the last status byte; tests that need the first
 * one call transmit themselves. The cards work on the device state supplied by the base fixture,
 * so what one card stores can be loaded by another. The tests cover refusals, settings across a
 * restart, firmware-update mode, local HTTP pieces and the login needed for TLS.
 */
#include "softtoken/card/card.h"
#include "softtoken/store/settingsblock.h"
#include "tests/unit/softtoken/tokenfixture.h"

#include <cstring>
#include <ctime>

namespace {

class cardtest : public tokenfixture {
protected:
    // Sends one command; returns the result byte and leaves the data in data.
    uint8_t send(tokencard &card, uint8_t ins, const std::vector<uint8_t> &in, std::vector<uint8_t> *data = nullptr)
    {
        std::vector<uint8_t> frame(TOKEN_HEADER + in.size());
        tokencommandheader(frame.data(), ins, static_cast<uint16_t>(in.size()), 200);
        // An empty vector may give a null data pointer, which memcpy must not receive even for
        // zero bytes.
        if (!in.empty())
            std::memcpy(frame.data() + TOKEN_HEADER, in.data(), in.size());
        uint8_t reply[TOKEN_REPLY_MAX];
        size_t n = card.transmit(frame.data(), frame.size(), reply);
        // At least the two status bytes must be there; the subtraction below and the index of the
        // result rely on it.
        EXPECT_GE(n, 2u);
        EXPECT_LE(n, TOKEN_REPLY_MAX);
        if (data != nullptr)
            data->assign(reply, reply + n - 2);
        return reply[n - 1];
    }
};

} // namespace

TEST_F(cardtest, instructions)
{
    tokencard card(&state);
    EXPECT_EQ(send(card, INS_PING, {}), RESULT_OK);
    EXPECT_EQ(send(card, 0x42, {}), RESULT_UNKNOWN_INS);
    EXPECT_EQ(send(card, INS_DIAG_ECHO, {1, 2}), RESULT_UNKNOWN_INS) << "the echo is off unless asked for";
    EXPECT_EQ(send(card, INS_LOCAL_HTTP, {}), LOCAL_REFUSED) << "a piece without its channel id";
    // The unknown instructions before this must not have counted as pings.
    EXPECT_EQ(card.counters().pings, 1u);

    // The first byte is not TOKEN_CLASS, so the card must refuse the frame even though it names a
    // valid instruction. send could not show this, as it builds a correct header and returns the
    // last status byte only.
    uint8_t bad[TOKEN_HEADER] = {0x00, INS_PING, 0, 0, 0, 0, 0, 0};
    uint8_t reply[TOKEN_REPLY_MAX];
    ASSERT_EQ(card.transmit(bad, sizeof bad, reply), 2u);
    EXPECT_EQ(reply[0], 0x6E);
    EXPECT_EQ(reply[1], RESULT_FRAME_REFUSED);
    EXPECT_EQ(card.counters().refused, 1u);
}

TEST_F(cardtest, settingskeepclockandproxyacrossrestarts)
{
    tokencard card(&state);
    uint32_t when = 1700000000u;
    std::vector<uint8_t> block;
    // The first four bytes are the time, lowest byte first: 1700000000 is 0x6553F100, sent as 00
    // F1 53 65. The fifth is the clock offset as one signed byte.
    ASSERT_EQ(send(card, INS_GET_GATE_SETTINGS, {0x00, 0xF1, 0x53, 0x65, static_cast<uint8_t>(-3)}, &block), RESULT_OK);
    EXPECT_TRUE(state.clockknown());
    // The card's clock runs on between the command and this check, hence the 2 seconds. The casts
    // keep the difference signed; unsigned values would wrap when the card is behind.
    EXPECT_LE(std::labs(static_cast<long>(state.cardtime()) - static_cast<long>(when)), 2L);
    EXPECT_EQ(state.clockoffset(), -3);
    std::vector<settingsentry> entries;
    ASSERT_TRUE(decodesettings(block.data(), block.size(), entries));
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].value, "gate.lumeko.test");
    EXPECT_EQ(entries[2].type, ST_PROXY);
    EXPECT_EQ(entries[2].value, "") << "the proxy entry is there even when empty";

    std::vector<uint8_t> set;
    ASSERT_TRUE(encodesettings({{ST_PROXY, "proxy.test:3128;u:p"}}, set));
    EXPECT_EQ(send(card, INS_SET_SETTINGS, set), RESULT_OK);
    EXPECT_EQ(send(card, INS_SET_SETTINGS, {0, 9, 3, 1}), RESULT_BAD_DATA);
    std::vector<uint8_t> toolong;
    // The proxy text of 190 and the 16 characters of "gate.lumeko.test" already make 206, above
    // 200 before any entry overhead. That the refused blocks changed nothing shows after the
    // reload, where the earlier proxy is still there.
    ASSERT_TRUE(encodesettings({{ST_PROXY, std::string(190, 'x')}}, toolong));
    EXPECT_EQ(send(card, INS_SET_SETTINGS, toolong), RESULT_BAD_DATA) << "the gate block would exceed 200 bytes";

    // A second state object, loaded from the directory, plays the restart: it has only what was
    // written to disk. No time is sent to it, so a known clock must come from there too.
    tokendevicestate reloaded;
    std::string error;
    ASSERT_TRUE(reloaded.load(dir, error));
    tokencard again(&reloaded);
    ASSERT_EQ(send(again, INS_GET_AUX_SETTINGS, {}, &block), RESULT_OK);
    ASSERT_TRUE(decodesettings(block.data(), block.size(), entries));
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].value, "aux.lumeko.test");
    EXPECT_EQ(entries[2].value, "proxy.test:3128;u:p");
    EXPECT_TRUE(reloaded.clockknown());
    EXPECT_EQ(reloaded.clockoffset(), -3) << "a negative offset is read back";
    EXPECT_LE(std::labs(static_cast<long>(reloaded.cardtime()) - static_cast<long>(when)), 2L);
}

TEST_F(cardtest, updatemodeanswersonlythepresencecheck)
{
    tokencard card(&state);
    EXPECT_FALSE(card.updatemode());
    EXPECT_EQ(send(card, INS_FIRMWARE_UPDATE, {}), RESULT_OK);
    EXPECT_TRUE(card.updatemode());
    EXPECT_EQ(send(card, INS_PING, {}), RESULT_OK);
    EXPECT_EQ(send(card, INS_GET_AUX_SETTINGS, {}), RESULT_UPDATE_MODE);
    // The mode is checked before the command's own conditions: without it the answer would be
    // about the login or the missing engine.
    EXPECT_EQ(send(card, INS_TLS_OPEN, {0}), RESULT_UPDATE_MODE);
    card.leaveupdate();
    EXPECT_EQ(send(card, INS_GET_AUX_SETTINGS, {}), RESULT_OK);
}

// The gateway reads an INS_LOCAL_HTTP result as bits (0x80 new gate settings, 0x40 new
// auxiliary ones, low bits the channel's fate): a refusal must set neither high bit, or
// every refused page would reset all channels, and must free the channel.
TEST_F(cardtest, localhttprefusalssetnosettingsbits)
{
    tokencard card(&state);
    tokencard stateless(nullptr);
    // The last byte of a piece is its channel id, here 0. Valid ids are 0 to 3, so the 7 in the
    // last row is refused.
    const std::vector<uint8_t> piece = {'G', 'E', 'T', 0};
    struct row {
        const char *why;
        tokencard *card;
        std::vector<uint8_t> data;
        bool update;
    } rows[] = {
        {"firmware-update mode", &card, piece, true},
        {"a card without state", &stateless, piece, false},
        {"a piece without its channel id", &card, {}, false},
        {"a channel id beyond the four", &card, {'G', 7}, false},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.why);
        if (r.update) {
            ASSERT_EQ(send(*r.card, INS_FIRMWARE_UPDATE, {}), RESULT_OK);
        }
        // Starts non-empty, so that finding it empty proves the reply carried no data.
        std::vector<uint8_t> data = {1};
        const uint8_t result = send(*r.card, INS_LOCAL_HTTP, r.data, &data);
        EXPECT_EQ(result, LOCAL_REFUSED);
        EXPECT_TRUE(data.empty());
        // The rows share one card, so it has to leave the update mode before the next row, or that
        // row would be refused for the wrong reason.
        r.card->leaveupdate();
    }
    // A frame the card cannot parse is refused the same way when it names INS_LOCAL_HTTP.
    uint8_t bad[TOKEN_HEADER + 1] = {TOKEN_CLASS, INS_LOCAL_HTTP, 0, 0, 5, 0, 0, 0, 0};
    uint8_t reply[TOKEN_REPLY_MAX];
    ASSERT_EQ(card.transmit(bad, sizeof bad, reply), 2u);
    EXPECT_EQ(reply[0], 0x67) << "the first status byte still names the refusal";
    EXPECT_EQ(reply[1], LOCAL_REFUSED);
    // Other instructions keep their own refusal codes.
    ASSERT_EQ(send(card, INS_FIRMWARE_UPDATE, {}), RESULT_OK);
    EXPECT_EQ(send(card, INS_GET_GATE_SETTINGS, {}), RESULT_UPDATE_MODE);
}

TEST_F(cardtest, localhttpcarriesthewholereplyandlosespartsonreset)
{
    tokencard card(&state);
    std::string head = "GET /lumekolocal/logo.png HTTP/1.1\r\n";
    std::vector<uint8_t> piece(head.begin(), head.end());
    piece.push_back(0);
    std::vector<uint8_t> data;
    // The head still lacks its empty line, so the card keeps the piece and asks for more.
    EXPECT_EQ(send(card, INS_LOCAL_HTTP, piece, &data), LOCAL_MORE);
    EXPECT_TRUE(data.empty());
    card.reset();
    // After the reset the rest alone completes nothing: an empty line before a request
    // is skipped (RFC 9112 2.2). Without the reset it would have completed the head.
    std::vector<uint8_t> rest = {'\r', '\n', 0};
    EXPECT_EQ(send(card, INS_LOCAL_HTTP, rest, &data), LOCAL_MORE);
    EXPECT_TRUE(data.empty());
    // The line end goes in before the last byte, and the id of rest is left out, because the
    // channel id must stay last and appear once. The request is now complete in one piece.
    piece.insert(piece.end() - 1, rest.begin(), rest.end() - 1);
    EXPECT_EQ(send(card, INS_LOCAL_HTTP, piece, &data), LOCAL_DONE);
    // Searching backwards from position 0 can match only at the start, so this checks that the
    // reply begins with the status line.
    EXPECT_EQ(std::string(data.begin(), data.end()).rfind("HTTP/1.1 200", 0), 0u);
}

TEST_F(cardtest, tlscommandswaitforalogin)
{
    tokencard card(&state);
    // Nobody has logged in on this card, so the command must fail in either build; the macro
    // decides only which code says so.
    uint8_t r = send(card, INS_TLS_OPEN, {0});
#ifdef SOFTTOKEN_HAVE_TLSENGINE
    EXPECT_EQ(r, 2) << "not logged in";
#else
    EXPECT_EQ(r, RESULT_NOT_AVAILABLE);
#endif
}
