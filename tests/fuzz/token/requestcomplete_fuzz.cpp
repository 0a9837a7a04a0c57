// The local channel over any request bytes, split anywhere, with any token results: no
// access outside its buffers, counts stay within them, and nothing is sent once the token
// has finished or the exchange was abandoned.
#include "gateway/token/localstream.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Results and reply sizes come from the input. The settings bits are masked: they would
// reload settings through the real resolver, which is not what is fuzzed here.
class fuzztoken final : public tokenlink {
public:
    const uint8_t *script = nullptr;
    size_t left = 0;
    localstate state = localstate::BUSY;
    int exchanges = 0;
    uint8_t exchange(uint8_t, uint8_t *reply, uint16_t &replylen, const uint8_t *data, uint16_t datalen) override
    {
        if (state != localstate::BUSY || datalen < 1 || datalen > LOCAL_PIECE + 1 || data == nullptr)
            std::abort();
        ++exchanges;
        uint8_t result = 0;
        uint16_t size = 0;
        if (left >= 2) {
            result = static_cast<uint8_t>(script[0] & 0x3F);
            if (script[0] == 0xFF)
                result = 255;
            size = static_cast<uint16_t>(script[1] * 67);
            script += 2;
            left -= 2;
        }
        if (result == 255)
            return result;
        replylen = size < replylen ? size : replylen;
        std::memset(reply, 'r', replylen);
        return result;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    int toolong = 0;
    std::vector<char> exact(data, data + size);
    requestcomplete(exact.empty() ? nullptr : exact.data(), exact.size(), toolong);

    // Layout: a split byte, then request bytes; the last quarter scripts the token.
    if (size < 2)
        return 0;
    const size_t script = size / 4;
    fuzztoken token;
    token.script = data + size - script;
    token.left = script;
    static localstream channel; // large buffers: not on the stack
    channel.close();
    channel.reset(0);
    channel.settoken(&token);
    channel.open(0);
    socketset sets;
    const size_t step = 1 + data[0] % 97;
    size_t pos = 1;
    const size_t end = size - script;
    char sink[4096];
    for (int cycle = 0; cycle < 4000 && channel.state() != localstate::FREE; ++cycle) {
        const int exchanged = token.exchanges;
        if (pos < end) {
            const size_t n = end - pos < step ? end - pos : step;
            const int taken = channel.write(reinterpret_cast<const char *>(data + pos), static_cast<int>(n));
            if (taken < 0 || static_cast<size_t>(taken) > n)
                std::abort();
            pos += static_cast<size_t>(taken);
        }
        token.state = channel.state();
        channel.tokenwork();
        channel.addfds(sets);
        if (channel.read(sink, cycle % 3 == 0 ? 0 : static_cast<int>(sizeof sink)) < -1)
            std::abort();
        channel.handlefds(sets);
        if (channel.requestcount() < 0 || channel.requestcount() > LOCAL_BUFFER || channel.replycount() < 0 ||
            channel.replycount() > LOCAL_BUFFER)
            std::abort();
        // Everything offered and nothing moved: the channel waits for bytes that never come.
        if (pos >= end && token.exchanges == exchanged && channel.replycount() == 0)
            break;
    }
    return 0;
}
