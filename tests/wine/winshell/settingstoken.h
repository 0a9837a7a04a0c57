// A token for the Windows face's tests where no card reader is: it keeps the one settings
// block it was last given (INS_SET_SETTINGS) and hands it back on every settings read, so
// what the proxy dialog stores is what the next load brings back, as on the real token.
// Every block stored is recorded; INS_PING answers with presentresult.
#pragma once

#include "common/tokenproto.h"
#include "gateway/token/settingsblock.h"
#include "gateway/token/tokenlink.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <string_view>
#include <vector>

class settingstoken final : public tokenlink {
public:
    explicit settingstoken(std::string_view proxytext = {})
    {
        uint8_t initial[PROXY_TEXT_MAX + 4];
        std::size_t n = makeproxyblock(proxytext, initial, sizeof initial);
        block.assign(initial, initial + n);
    }

    uint8_t exchange(uint8_t ins, uint8_t *reply, uint16_t &replylen, const uint8_t *data,
                     uint16_t datalen) override
    {
        std::lock_guard<std::mutex> hold(lock);
        commands.push_back(ins);
        if (ins == INS_SET_SETTINGS) {
            block.assign(data, data + datalen);
            stored.push_back(block);
            replylen = 0;
            return 0;
        }
        if (ins == INS_GET_GATE_SETTINGS) {
            replylen = static_cast<uint16_t>(std::min<std::size_t>(replylen, block.size()));
            if (replylen > 0)
                std::memcpy(reply, block.data(), replylen);
            return 0;
        }
        replylen = 0;
        return ins == INS_PING ? presentresult.load() : 0;
    }

    std::vector<std::vector<uint8_t>> storedblocks()
    {
        std::lock_guard<std::mutex> hold(lock);
        return stored;
    }
    std::vector<uint8_t> sentcommands()
    {
        std::lock_guard<std::mutex> hold(lock);
        return commands;
    }

    // What INS_PING answers: 0 while the token is there, 255 (no answer) once it is gone.
    std::atomic<uint8_t> presentresult{0};

private:
    std::mutex lock;
    std::vector<uint8_t> block;
    std::vector<std::vector<uint8_t>> stored;
    std::vector<uint8_t> commands;
};
