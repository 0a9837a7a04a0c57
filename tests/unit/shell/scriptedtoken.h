// A token for the shell's tests: it keeps the proxy entry that INS_SET_SETTINGS stores and
// gives it back with INS_GET_GATE_SETTINGS, beside a gate host that resolves without DNS,
// records every command, and answers INS_PING with a result the test chooses.
#pragma once

#include "common/tokenproto.h"
#include "gateway/token/tokenlink.h"

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

class scriptedtoken final : public tokenlink {
public:
    struct command {
        std::uint8_t ins;
        std::string data;
    };

    std::uint8_t pingresult = 0;

    std::uint8_t exchange(std::uint8_t ins, std::uint8_t *reply, std::uint16_t &replylen,
                          const std::uint8_t *data, std::uint16_t datalen) override
    {
        std::lock_guard<std::mutex> hold(lock);
        log.push_back({ins, std::string(reinterpret_cast<const char *>(data), datalen)});
        if (ins == INS_PING) {
            replylen = 0;
            return pingresult;
        }
        if (ins == INS_SET_SETTINGS) {
            // Keep the value of the proxy entry, as the token does.
            if (datalen >= 4 && data[2] == ST_PROXY && data[3] + 4u <= datalen)
                proxy.assign(reinterpret_cast<const char *>(data) + 4, data[3]);
            replylen = 0;
            return 0;
        }
        if (ins == INS_GET_GATE_SETTINGS) {
            std::string block = entry(ST_GATE_HOST, "127.0.0.1") + entry(ST_PROXY, proxy);
            std::size_t total = block.size() + 2;
            std::string whole = std::string(1, static_cast<char>(total >> 8)) +
                                std::string(1, static_cast<char>(total & 0xFF)) + block;
            std::size_t n = whole.size() < replylen ? whole.size() : replylen;
            std::memcpy(reply, whole.data(), n);
            replylen = static_cast<std::uint16_t>(n);
            return 0;
        }
        replylen = 0;
        return 0;
    }

    std::vector<command> sent()
    {
        std::lock_guard<std::mutex> hold(lock);
        return log;
    }

    std::string proxy; // the stored proxy text

private:
    static std::string entry(std::uint8_t type, const std::string &value)
    {
        return std::string(1, static_cast<char>(type)) +
               std::string(1, static_cast<char>(value.size())) + value;
    }

    std::mutex lock;
    std::vector<command> log;
};
