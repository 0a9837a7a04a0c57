// The settings loaders against a scripted token and a table resolver: what each block does
// to the process-wide settings, which messages it raises, and what the token is handed.
#include "scriptedtoken.h"

#include "common/netio.h"
#include "common/tokenproto.h"
#include "gateway/token/base64.h"
#include "gateway/token/gatesettings.h"
#include "gateway/token/settingsblock.h"
#include "gateway/token/settingsloader.h"
#include "gateway/token/tokenclock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

const std::string PROXY_MESSAGE = "Не удается получить IP адрес HTTPS Proxy.";
const std::string GATE_MESSAGE = "Не удается получить IP гейта.\nПроверьте подключение к Интернет.";

uint32_t ip(const char *text)
{
    uint32_t a = 0;
    EXPECT_TRUE(netio::parseipv4(text, a)) << text;
    return a;
}

bool tableresolver(const char *host, uint32_t &addr)
{
    static const std::pair<const char *, const char *> known[] = {
        {"proxy.example", "10.0.0.1"}, {"gate.example", "10.0.0.2"}, {"aux.example", "10.0.0.3"},
        {"gate.lumeko.test", "10.0.0.9"}, {"aux.lumeko.test", "10.0.0.8"}};
    for (auto &k : known)
        if (std::string(host) == k.first) {
            addr = ip(k.second);
            return true;
        }
    return false;
}

using entries = std::vector<std::pair<uint8_t, std::string>>;

std::vector<uint8_t> block(const entries &list)
{
    std::vector<uint8_t> b = {0, 0};
    for (auto &e : list) {
        b.push_back(e.first);
        b.push_back(static_cast<uint8_t>(e.second.size()));
        b.insert(b.end(), e.second.begin(), e.second.end());
    }
    b[0] = static_cast<uint8_t>(b.size() >> 8);
    b[1] = static_cast<uint8_t>(b.size());
    return b;
}

class Settings : public ::testing::Test {
protected:
    void SetUp() override { resetgatesettings(); }
    void TearDown() override { resetgatesettings(); }

    gatesettings loadgate(const std::vector<uint8_t> &reply, int quiet = 1, uint8_t result = 0)
    {
        token.answer(result, reply);
        loadgatesettingswith(token, quiet, 1700000000, tableresolver);
        gatesettings s;
        readgatesettings(s);
        return s;
    }

    scriptedtoken token;
    recordedmessages messages;
};

TEST_F(Settings, GateHostAndAProxyWithPortAndCredentials)
{
    gatesettings s = loadgate(block({{1, "gate.example"}, {3, "proxy.example:3128;user:pass"}}));
    EXPECT_STREQ(s.gatehost, "gate.example");
    EXPECT_STREQ(s.proxytext, "proxy.example:3128");
    EXPECT_STREQ(s.proxycredentials, "user:pass");
    EXPECT_STREQ(s.proxyauthheader, "\r\nProxy-Authorization: Basic dXNlcjpwYXNz");
    EXPECT_TRUE(s.proxyenabled);
    EXPECT_EQ(s.proxyaddr, ip("10.0.0.1"));
    EXPECT_EQ(s.proxyport, 3128);
    EXPECT_EQ(s.gateaddr, 0u) << "the proxy resolves the gate";
    EXPECT_TRUE(messages.shown.empty());
    ASSERT_EQ(token.sent.size(), 1u);
    EXPECT_EQ(token.sent[0].ins, INS_GET_GATE_SETTINGS);
    EXPECT_EQ(token.sent[0].capacity, 200);
}

struct proxycase {
    const char *why;
    std::string text;
    bool enabled;
    int port;
    const char *proxytext;
    const char *credentials;
    const char *header;
    bool message;
    uint32_t gateaddr;
};

TEST_F(Settings, ProxyTexts)
{
    const std::string basic = "\r\nProxy-Authorization: Basic ";
    const std::string cred93(93, 'a'), cred94(94, 'a');
    const std::string b64of93 = [&] {
        char out[200];
        base64encode(reinterpret_cast<const uint8_t *>(cred93.data()), 93, out, sizeof out);
        return std::string(out);
    }();
    const proxycase cases[] = {
        {"bare host: port 8080", "proxy.example", 1, 8080, "proxy.example", "", "", false, 0},
        {"host and port", "proxy.example:3128", 1, 3128, "proxy.example:3128", "", "", false, 0},
        {"empty: no proxy, gate direct", "", 0, 0, "", "", "", false, ip("10.0.0.2")},
        {"unresolvable host: message, gate direct", "nowhere.example:3128", 0, 0, "nowhere.example:3128", "", "", true,
         ip("10.0.0.2")},
        {"port not a number", "proxy.example:31x8", 0, 0, "proxy.example:31x8", "", "", true, ip("10.0.0.2")},
        {"port out of range", "proxy.example:65536", 0, 0, "proxy.example:65536", "", "", true, ip("10.0.0.2")},
        {"port empty", "proxy.example:", 0, 0, "proxy.example:", "", "", true, ip("10.0.0.2")},
        {"port zero", "proxy.example:0", 0, 0, "proxy.example:0", "", "", true, ip("10.0.0.2")},
        {"leading zeros in the port", "proxy.example:003128", 1, 3128, "proxy.example:003128", "", "", false, 0},
        {"port past 64 bits", "proxy.example:99999999999999999999999", 0, 0, "proxy.example:99999999999999999999999",
         "", "", true, ip("10.0.0.2")},
        {"a blank after the port", "proxy.example:3128 ", 0, 0, "proxy.example:3128 ", "", "", true, ip("10.0.0.2")},
        {"host empty", ":3128", 0, 0, ":3128", "", "", true, ip("10.0.0.2")},
        {"credentials at 124 Base64 characters", "proxy.example:1;" + cred93, 1, 1, "proxy.example:1", cred93.c_str(),
         nullptr, false, 0},
        {"credentials past 127 characters: none sent", "proxy.example:1;" + cred94, 1, 1, "proxy.example:1",
         cred94.c_str(), "\r\nProxy-Authorization: Basic ", false, 0},
        {"only the first ';' splits", "proxy.example;a:b;c", 1, 8080, "proxy.example", "a:b;c",
         "\r\nProxy-Authorization: Basic YTpiO2M=", false, 0},
        {"a zero byte ends the text, credentials after it included", std::string("proxy.example:3128\0;u:p", 23), 1,
         3128, "proxy.example:3128", "", "", false, 0},
        {"a zero byte inside the credentials", std::string("proxy.example;a:b\0c", 19), 1, 8080, "proxy.example",
         "a:b", "\r\nProxy-Authorization: Basic YTpi", false, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        resetgatesettings();
        messages.shown.clear();
        gatesettings s = loadgate(block({{1, "gate.example"}, {3, c.text}}));
        EXPECT_EQ(s.proxyenabled, c.enabled);
        if (c.enabled) {
            EXPECT_EQ(s.proxyport, c.port);
        }
        EXPECT_STREQ(s.proxytext, c.proxytext);
        EXPECT_STREQ(s.proxycredentials, c.credentials);
        EXPECT_EQ(std::string(s.proxyauthheader), c.header != nullptr ? std::string(c.header) : basic + b64of93);
        EXPECT_EQ(messages.shown, c.message ? std::vector<std::string>{PROXY_MESSAGE} : std::vector<std::string>{});
        EXPECT_EQ(s.gateaddr, c.gateaddr);
    }
}

TEST_F(Settings, LocalAddressKeepsHostAndPortOfAUrl)
{
    const std::pair<std::string, const char *> cases[] = {
        {"https://app.example:8443/path/x", "app.example:8443"},
        {"http://app.example", "app.example"},
        {"//app.example/", "app.example"},
        {"app.example/path/x", "app.example/path/x"},
        {"app.example:8443", "app.example:8443"},
        {"a//b//c/d", "b"},
        {"", ""},
        {std::string("http://app.example\0.evil/", 25), "app.example"},
        {std::string("app\0//evil.example", 18), "app"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.first.c_str());
        gatesettings s = loadgate(block({{2, c.first}, {3, ""}}));
        EXPECT_STREQ(s.localaddress, c.second);
    }
}

TEST_F(Settings, ABlockWithoutAProxyEntryKeepsTheProxy)
{
    loadgate(block({{3, "proxy.example:3128;u:p"}}));
    gatesettings s = loadgate(block({{1, "gate.example"}}));
    EXPECT_STREQ(s.gatehost, "gate.example");
    EXPECT_STREQ(s.proxytext, "proxy.example:3128");
    EXPECT_STREQ(s.proxycredentials, "u:p");
    EXPECT_TRUE(s.proxyenabled);
    EXPECT_EQ(s.gateaddr, 0u);
}

// The block the proxy dialog stores: exact bytes at the edges of its one-byte length, and
// read back by the gate block's reader as the same proxy.
TEST(ProxyBlock, WrittenBytesAndReadBack)
{
    uint8_t out[PROXY_TEXT_MAX + 4];
    ASSERT_EQ(makeproxyblock("", out, sizeof out), size_t{4});
    EXPECT_EQ(std::vector<uint8_t>(out, out + 4), (std::vector<uint8_t>{0x00, 0x04, 0x03, 0x00}));

    ASSERT_EQ(makeproxyblock("p:1;u:v", out, sizeof out), size_t{11});
    EXPECT_EQ(std::string(reinterpret_cast<char *>(out), 11), std::string("\x00\x0B\x03\x07p:1;u:v", 11));
    gatesettings s = initialgatesettings();
    ASSERT_TRUE(applygateblock(s, out, 11));
    EXPECT_STREQ(s.proxytext, "p:1");
    EXPECT_STREQ(s.proxycredentials, "u:v");

    std::string longest(PROXY_TEXT_MAX, 'x');
    EXPECT_EQ(makeproxyblock(longest, out, sizeof out), PROXY_TEXT_MAX + 4);
    EXPECT_EQ(out[1], uint8_t{255});
    EXPECT_EQ(makeproxyblock(longest + "x", out, sizeof out), size_t{0}) << "the length would not fit a byte";
    EXPECT_EQ(makeproxyblock("abc", out, 6), size_t{0}) << "the buffer holds 6 of the 7 bytes";
}

TEST_F(Settings, GateResolution)
{
    // Direct: the gate host resolved.
    gatesettings s = loadgate(block({{1, "gate.example"}, {3, ""}}), 0);
    EXPECT_EQ(s.gateaddr, ip("10.0.0.2"));
    EXPECT_TRUE(messages.shown.empty());
    // Unresolvable: the old address stays; the message only when not quiet.
    s = loadgate(block({{1, "nowhere.example"}}), 1);
    EXPECT_EQ(s.gateaddr, ip("10.0.0.2"));
    EXPECT_TRUE(messages.shown.empty());
    s = loadgate(block({{1, "nowhere.example"}}), 0);
    EXPECT_EQ(s.gateaddr, ip("10.0.0.2"));
    EXPECT_EQ(messages.shown, std::vector<std::string>{GATE_MESSAGE});
    // No gate host: no address, nothing to say.
    messages.shown.clear();
    s = loadgate(block({{1, ""}}), 0);
    EXPECT_EQ(s.gateaddr, 0u);
    EXPECT_TRUE(messages.shown.empty());
}

struct badblock {
    const char *why;
    std::vector<uint8_t> bytes;
};

TEST_F(Settings, MalformedBlocksChangeNothing)
{
    std::vector<uint8_t> good = block({{1, "gate.example"}, {2, "app.example"}, {3, "proxy.example"}});
    auto lying = good;
    lying[1] = static_cast<uint8_t>(good.size() + 1); // claims one byte more than arrived
    auto entrypast = good;
    entrypast.back() = 'e';
    entrypast[entrypast.size() - 14] = 20; // the last entry's length runs past the block
    auto halfentry = good;
    halfentry.push_back(1);
    halfentry[1] = static_cast<uint8_t>(halfentry.size()); // one byte of an entry header
    const badblock cases[] = {
        {"nothing", {}},
        {"one byte", {0}},
        {"length 0", {0, 0, 1, 1, 'x'}},
        {"length 1", {0, 1, 1, 1, 'x'}},
        {"length beyond the bytes received", lying},
        {"an entry running past the block", entrypast},
        {"half an entry header", halfentry},
        {"length beyond the 200 bytes", {0x01, 0x00, 1, 1, 'x'}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        resetgatesettings();
        gatesettings s = loadgate(c.bytes);
        EXPECT_STREQ(s.gatehost, "gate.lumeko.test") << "the deployment default";
        EXPECT_STREQ(s.localaddress, "localhost:28016");
        EXPECT_STREQ(s.proxytext, "");
        EXPECT_EQ(s.gateaddr, ip("10.0.0.9")) << "resolution still runs on what is held";
    }
}

TEST_F(Settings, TheWalkUsesTheBlocksOwnLength)
{
    // Bytes after the block's own length, and unknown types inside it, are skipped.
    auto b = block({{9, "ignored"}, {1, "gate.example"}});
    b.push_back(1);
    b.push_back(4);
    b.insert(b.end(), {'e', 'v', 'i', 'l'});
    gatesettings s = loadgate(b);
    EXPECT_STREQ(s.gatehost, "gate.example");
    // The longest value a 200-byte block can carry.
    const std::string longest(196, 'h');
    s = loadgate(block({{1, longest}}));
    EXPECT_EQ(std::string(s.gatehost), longest);
}

TEST_F(Settings, ATransportFailureChangesNothing)
{
    loadgate(block({{1, "gate.example"}, {3, "proxy.example"}}));
    gatesettings s = loadgate(block({{1, "other.example"}, {3, ""}}), 1, 255);
    EXPECT_STREQ(s.gatehost, "gate.example");
    EXPECT_STREQ(s.proxytext, "proxy.example");
    EXPECT_TRUE(s.proxyenabled);
}

TEST_F(Settings, TheResultByteIsNotLookedAt)
{
    gatesettings s = loadgate(block({{1, "gate.example"}}), 1, 0x6A);
    EXPECT_STREQ(s.gatehost, "gate.example");
}

TEST_F(Settings, AuxiliarySettings)
{
    loadgate(block({{1, "gate.example"}, {3, ""}}));
    token.answer(0, block({{1, "aux.example"}, {2, "https://auxapp.example:444/x"}, {3, "proxy.example"}}));
    loadauxsettingswith(token, tableresolver);
    gatesettings s;
    readgatesettings(s);
    EXPECT_EQ(token.sent.back().ins, INS_GET_AUX_SETTINGS);
    EXPECT_TRUE(token.sent.back().data.empty());
    EXPECT_STREQ(s.auxhost, "aux.example");
    EXPECT_STREQ(s.auxlocaladdress, "auxapp.example:444");
    EXPECT_STREQ(s.proxytext, "") << "type 3 means nothing in an auxiliary block";
    EXPECT_EQ(s.auxaddr, ip("10.0.0.3"));

    // Unresolvable: the old address stays and the message is shown (no quiet form).
    token.answer(0, block({{1, "nowhere.example"}}));
    loadauxsettingswith(token, tableresolver);
    readgatesettings(s);
    EXPECT_EQ(s.auxaddr, ip("10.0.0.3"));
    EXPECT_EQ(messages.shown, std::vector<std::string>{GATE_MESSAGE});

    // Without a gate host the auxiliary address goes too, whatever auxhost says.
    loadgate(block({{1, ""}}));
    token.answer(0, block({{1, "aux.example"}}));
    loadauxsettingswith(token, tableresolver);
    readgatesettings(s);
    EXPECT_EQ(s.auxaddr, 0u);

    // With a proxy the addresses are not used.
    loadgate(block({{1, "gate.example"}, {3, "proxy.example"}}));
    token.answer(0, block({{1, "aux.example"}}));
    loadauxsettingswith(token, tableresolver);
    readgatesettings(s);
    EXPECT_EQ(s.auxaddr, 0u);
}

TEST(TokenClock, TheTokenGetsTheTimeAndTheOffset)
{
    resetgatesettings();
    scriptedtoken token;
    token.answer(0, block({{3, ""}}));
    loadgatesettingswith(token, 1, 0x12345678, tableresolver);
    ASSERT_EQ(token.sent.size(), 1u);
    // The time little-endian, then this system's offset at that time as a signed byte (the
    // offsets themselves, in zones chosen by TZ, are Linux's rows: posix/clock_test.cpp).
    const auto offset = static_cast<uint8_t>(static_cast<int8_t>(utcoffsethours(0x12345678)));
    EXPECT_EQ(token.sent[0].data, (std::vector<uint8_t>{0x78, 0x56, 0x34, 0x12, offset}));
    uint8_t out[TOKEN_CLOCK_BYTES];
    tokenclock(static_cast<time_t>(0x1FFFFFFFFLL), out); // past 2106: the low 32 bits
    EXPECT_EQ(out[0], 0xFF);
    EXPECT_EQ(out[3], 0xFF);
    resetgatesettings();
}

TEST(Base64, RfcVectorsAndCapacity)
{
    const std::pair<const char *, const char *> cases[] = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
        {"\xff\xfe\xfd", "//79"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.second);
        char out[16];
        const size_t n = std::strlen(c.first);
        EXPECT_EQ(base64encode(reinterpret_cast<const uint8_t *>(c.first), n, out, sizeof out),
                  static_cast<long>(std::strlen(c.second)));
        EXPECT_STREQ(out, c.second);
    }
    char small[8] = "keep";
    EXPECT_EQ(base64encode(reinterpret_cast<const uint8_t *>("foobar"), 6, small, 8), -1) << "no room for the terminator";
    EXPECT_STREQ(small, "keep");
}

TEST_F(Settings, StartUpLoadsTheAuxiliarySettingsQuietlyAfterTheGate)
{
    // A gateway started while the user is logged in: the token names the auxiliary server.
    token.answer(0, block({{1, "gate.example"}, {3, ""}}));
    token.answer(0, block({{1, "aux.example"}, {2, "https://auxapp.example/"}, {3, ""}}));
    loadstartsettingswith(token, 1700000000, tableresolver);
    ASSERT_EQ(token.sent.size(), 2u);
    EXPECT_EQ(token.sent[0].ins, INS_GET_GATE_SETTINGS);
    EXPECT_EQ(token.sent[1].ins, INS_GET_AUX_SETTINGS);
    gatesettings s;
    readgatesettings(s);
    EXPECT_STREQ(s.auxhost, "aux.example");
    EXPECT_EQ(s.auxaddr, ip("10.0.0.3"));

    // Unresolvable hosts at start-up show nothing, the gate's nor the auxiliary one's.
    token.answer(0, block({{1, "nowhere.example"}, {3, ""}}));
    token.answer(0, block({{1, "nowhere.example"}, {3, ""}}));
    loadstartsettingswith(token, 1700000000, tableresolver);
    EXPECT_TRUE(messages.shown.empty());

    // Before a login the token answers blocks without servers: what was there stays.
    resetgatesettings();
    gatesettings before;
    readgatesettings(before);
    token.answer(0, block({{3, ""}}));
    token.answer(0, block({{3, ""}}));
    loadstartsettingswith(token, 1700000000, tableresolver);
    readgatesettings(s);
    EXPECT_STREQ(s.auxhost, before.auxhost);
    EXPECT_STREQ(s.gatehost, before.gatehost);
    EXPECT_EQ(token.sent.size(), 6u);
    EXPECT_TRUE(messages.shown.empty());
}

} // namespace

// A resolver that holds the gate load inside the name resolution until the test lets it go
// (or, on a broken build, until a bound passes, so the run ends and fails instead of hanging).
struct heldresolution {
    std::mutex m;
    std::condition_variable cv;
    bool entered = false;
    bool released = false;
    bool releasedbyothers = false; // the resolver went on because the test let it, not the bound
};
static heldresolution held;

static bool holdingresolver(const char *host, uint32_t &addr)
{
    std::unique_lock<std::mutex> lock(held.m);
    held.entered = true;
    held.cv.notify_all();
    held.releasedbyothers = held.cv.wait_for(lock, std::chrono::seconds(20), [] { return held.released; });
    return tableresolver(host, addr);
}

TEST_F(Settings, AReloadResolvingANameDoesNotHoldUpAnotherLoad)
{
    // The proxy dialog's reload (user-interface thread) is stuck in name resolution; the
    // local channel's reload on the network thread must still finish, and neither load may
    // undo what the other published.
    scriptedtoken gatetoken;
    gatetoken.answer(0, block({{1, "gate.example"}, {3, "proxy.example:3128"}}));
    std::thread dialogthread([&gatetoken] { loadgatesettingswith(gatetoken, 1, 1700000000, holdingresolver); });
    {
        std::unique_lock<std::mutex> lock(held.m);
        held.cv.wait(lock, [] { return held.entered; });
    }
    gatesettings during;
    readgatesettings(during);
    EXPECT_STREQ(during.gatehost, initialgatesettings().gatehost) << "published before it was resolved";

    token.answer(0, block({{1, "aux.example"}, {2, "auxapp.example"}}));
    loadauxsettingswith(token, tableresolver);
    {
        std::lock_guard<std::mutex> lock(held.m);
        held.released = true;
    }
    held.cv.notify_all();
    dialogthread.join();
    EXPECT_TRUE(held.releasedbyothers) << "the auxiliary load waited for the gate load's resolution";

    gatesettings s;
    readgatesettings(s);
    EXPECT_STREQ(s.gatehost, "gate.example");
    EXPECT_STREQ(s.proxytext, "proxy.example:3128");
    EXPECT_TRUE(s.proxyenabled);
    EXPECT_EQ(s.proxyaddr, ip("10.0.0.1"));
    EXPECT_STREQ(s.auxhost, "aux.example") << "the gate load's publication undid the auxiliary one";
    EXPECT_STREQ(s.auxlocaladdress, "auxapp.example");
}
