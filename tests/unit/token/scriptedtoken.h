// A token that answers from a script, for the loaders and the local channel: each exchange
// takes the next scripted reply and result, and every command is recorded.
#pragma once

#include "gateway/token/tokenlink.h"
#include "gateway/token/usermessages.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <vector>

struct scriptedanswer {
    uint8_t result;
    std::vector<uint8_t> reply;
};

struct sentcommand {
    uint8_t ins;
    std::vector<uint8_t> data;
    uint16_t capacity;
};

class scriptedtoken final : public tokenlink {
public:
    std::deque<scriptedanswer> answers;
    std::vector<sentcommand> sent;
    // When set, answers every command instead of the queue.
    std::function<scriptedanswer(const sentcommand &)> responder;

    void answer(uint8_t result, std::vector<uint8_t> reply = {}) { answers.push_back({result, std::move(reply)}); }
    void answer(uint8_t result, const std::string &reply) { answer(result, std::vector<uint8_t>(reply.begin(), reply.end())); }

    uint8_t exchange(uint8_t ins, uint8_t *reply, uint16_t &replylen, const uint8_t *data,
                     uint16_t datalen) override
    {
        sent.push_back({ins, std::vector<uint8_t>(data, data + datalen), replylen});
        if (!responder && answers.empty())
            return 255;
        scriptedanswer a;
        if (responder) {
            a = responder(sent.back());
        } else {
            a = answers.front();
            answers.pop_front();
        }
        if (a.result == 255) {
            // A transport failure: the buffer is scribbled on and the length left as it was,
            // so a caller that reads it anyway is caught.
            if (reply != nullptr)
                std::memset(reply, 0x01, replylen);
            return 255;
        }
        replylen = static_cast<uint16_t>(std::min<size_t>(replylen, a.reply.size()));
        if (replylen > 0)
            std::memcpy(reply, a.reply.data(), replylen);
        return a.result;
    }
};

// Records the messages raised while it is installed.
class recordedmessages final : public usermessages {
public:
    recordedmessages() { setusermessages(this); }
    ~recordedmessages() override { setusermessages(nullptr); }
    void show(const char *text) override { shown.emplace_back(text); }
    std::vector<std::string> shown;
};
