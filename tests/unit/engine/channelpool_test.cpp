// The channel pool on its own, without the loop: which channel a lease of each route gets,
// and what the pool does when a channel reports new settings on the token: the channels
// concerned start afresh (the token tells their sessions to close) and the settings are
// read again, in that order, within the same token work, before any channel is used again.
#include "common/tokenproto.h"
#include "gateway/engine/channelpool.h"
#include "gateway/token/gatesettings.h"
#include "gateway/token/localstream.h"
#include "gateway/token/sslstream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

using eventlog = std::vector<std::string>;

// A token that logs each command by name into the shared log and answers the two settings
// reads with empty blocks and INS_LOCAL_HTTP with localresult.
class loggingtoken final : public tokenlink {
public:
    explicit loggingtoken(eventlog &shared) : log(shared) {}
    uint8_t localresult = 1;
    std::vector<uint8_t> settingsblock = {0, 6, 1, 0, 3, 0}; // no host, no proxy

    uint8_t exchange(uint8_t ins, uint8_t *reply, uint16_t &replylen, const uint8_t *data,
                     uint16_t datalen) override
    {
        switch (ins) {
        case INS_LOCAL_HTTP:
            log.push_back("local");
            replylen = 0;
            return localresult;
        case INS_TLS_CLOSE:
            log.push_back("close " + std::to_string(datalen > 0 ? data[0] : -1));
            replylen = 0;
            return 0;
        case INS_GET_GATE_SETTINGS:
        case INS_GET_AUX_SETTINGS: {
            log.push_back(ins == INS_GET_GATE_SETTINGS ? "gate settings" : "aux settings");
            const auto n = static_cast<uint16_t>(std::min<size_t>(replylen, settingsblock.size()));
            std::copy_n(settingsblock.begin(), n, reply);
            replylen = n;
            return 0;
        }
        default:
            log.push_back("ins " + std::to_string(ins));
            replylen = 0;
            return 0;
        }
    }

private:
    eventlog &log;
};

// Stands in for a secure channel: logs its force-resets and its leases.
class recordingchannel final : public duplexchannel {
public:
    recordingchannel(eventlog &shared, int securechannel, std::string channelname)
        : log(shared), secure(securechannel), name(std::move(channelname))
    {
    }
    bool issecure() override { return secure != 0; }
    int getid() override { return id; }
    void open(int newid) override { id = newid; }
    void reset(bool force) override { log.push_back((force ? "reset " : "release ") + name); }
    void close() override {}
    bool isidle() override { return true; }
    bool isfailed() override { return false; }
    int write(const char *, int) override { return 0; }
    int read(char *, int) override { return -1; }
    void addfds(socketset &) override {}
    void handlefds(socketset &) override {}

private:
    eventlog &log;
    int secure;
    std::string name;
    int id = -1;
};

const std::string LOCAL_GET = "GET /lumekolocal/ HTTP/1.1\r\nHost: localhost:28016\r\n\r\n";

class ChannelPool : public ::testing::Test {
protected:
    void SetUp() override
    {
        gatesettings s = initialgatesettings();
        s.gatehost[0] = 0; // the reloads resolve nothing
        writegatesettings(s);
        for (int id = 0; id < SSL_CHANNELS; ++id)
            pool.setsecure(id, &secure[id]);
        pool.setlocal(&local);
    }
    void TearDown() override { resetgatesettings(); }

    // A local request whose exchange answers result, then one token work of the pool.
    void localexchange(uint8_t result, tokenlink *reloadfrom)
    {
        local.close();
        ASSERT_EQ(pool.acquire(requestroute::LOCAL), &local);
        ASSERT_EQ(local.write(LOCAL_GET.data(), static_cast<int>(LOCAL_GET.size())), static_cast<int>(LOCAL_GET.size()));
        token.localresult = result;
        log.clear();
        pool.tokenwork(reloadfrom);
        pool.release(&local, false);
    }

    eventlog log;
    loggingtoken token{log};
    recordingchannel secure[SSL_CHANNELS] = {{log, 1, "gate0"}, {log, 1, "gate1"}, {log, 1, "gate2"}, {log, 1, "aux"}};
    localstream local{&token};
    channelpool pool;
};

TEST_F(ChannelPool, NewSettingsResetTheChannelsConcernedThenReloadWithinTheSameTokenWork)
{
    const struct {
        const char *why;
        uint8_t result;
        eventlog expected;
    } rows[] = {
        {"gate settings", 0x81, {"local", "reset gate0", "reset gate1", "reset gate2", "gate settings"}},
        {"auxiliary settings, no reply", 0x42, {"local", "reset aux", "aux settings"}},
        {"both: the gate first",
         0xC1,
         {"local", "reset gate0", "reset gate1", "reset gate2", "gate settings", "reset aux", "aux settings"}},
        {"no news", 0x01, {"local"}},
        {"a transport failure is no news", 0xFF, {"local"}},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.why);
        localexchange(r.result, &token);
        EXPECT_EQ(log, r.expected);
        log.clear();
        pool.tokenwork(&token);
        EXPECT_EQ(log, eventlog{}) << "a report is acted on once";
    }
}

TEST_F(ChannelPool, TheReloadReadsWhatTheTokenNowHolds)
{
    const std::string aux = "aux.example";
    token.settingsblock = {0, static_cast<uint8_t>(4 + aux.size()), 1, static_cast<uint8_t>(aux.size())};
    token.settingsblock.insert(token.settingsblock.end(), aux.begin(), aux.end());
    localexchange(0x41, &token);
    gatesettings s;
    readgatesettings(s);
    EXPECT_STREQ(s.auxhost, "aux.example");
}

TEST_F(ChannelPool, WithoutATokenToReadFromTheChannelsAreStillReset)
{
    localexchange(0xC1, nullptr);
    EXPECT_EQ(log, (eventlog{"local", "reset gate0", "reset gate1", "reset gate2", "reset aux"}));
}

// With real secure channels every session concerned is told to close with its own id, idle
// ones included, before the reload.
TEST_F(ChannelPool, NewSettingsTellTheTokenToCloseEveryChannelConcerned)
{
    std::unique_ptr<sslstream> real[SSL_CHANNELS];
    for (int id = 0; id < SSL_CHANNELS; ++id) {
        real[id] = std::make_unique<sslstream>(&token);
        real[id]->setchannelid(id);
        pool.setsecure(id, real[id].get());
    }
    localexchange(0x81, &token);
    EXPECT_EQ(log, (eventlog{"local", "close 0", "close 1", "close 2", "gate settings"}));
    localexchange(0x41, &token);
    EXPECT_EQ(log, (eventlog{"local", "close 3", "aux settings"}));
    pool.clear();
}

TEST_F(ChannelPool, LeasesByRoute)
{
    EXPECT_EQ(pool.acquire(requestroute::AUX), &secure[AUX_CHANNEL_ID]);
    EXPECT_EQ(secure[AUX_CHANNEL_ID].getid(), AUX_CHANNEL_ID);
    EXPECT_FALSE(pool.isfree(requestroute::AUX));
    EXPECT_EQ(pool.acquire(requestroute::AUX), nullptr) << "one auxiliary channel";
    for (int id = 0; id < AUX_CHANNEL_ID; ++id) {
        EXPECT_TRUE(pool.isfree(requestroute::GATE));
        EXPECT_EQ(pool.acquire(requestroute::GATE), &secure[id]) << "the gate's in id order";
        EXPECT_EQ(secure[id].getid(), id);
    }
    EXPECT_FALSE(pool.isfree(requestroute::GATE));
    EXPECT_EQ(pool.acquire(requestroute::GATE), nullptr);
    log.clear();
    pool.release(&secure[1], true);
    EXPECT_EQ(log, eventlog{"reset gate1"});
    EXPECT_EQ(pool.acquire(requestroute::GATE), &secure[1]) << "released, it is leased again";
    EXPECT_EQ(pool.acquire(requestroute::LOCAL), &local);
    EXPECT_EQ(local.state(), localstate::BUSY);
    EXPECT_FALSE(pool.isfree(requestroute::LOCAL));

    // An empty place is a channel that is never free.
    channelpool empty;
    for (requestroute route : {requestroute::LOCAL, requestroute::GATE, requestroute::AUX}) {
        EXPECT_FALSE(empty.isfree(route));
        EXPECT_EQ(empty.acquire(route), nullptr);
    }
    empty.setsecure(SSL_CHANNELS, &secure[0]); // no such place: ignored
    EXPECT_FALSE(empty.isfree(requestroute::AUX));
}

} // namespace
