// The token's web service as the gateway feeds it: arbitrary pieces on arbitrary channel
// ids, requests cut off and abandoned anywhere. Every piece must be answered with a
// result the gateway can act on (low bits 0, 1 or 2, never the settings bits with a
// refusal), a reply only with "done", and never more than one exchange carries.
// Input: pieces separated by 0xFF; each piece's first byte picks the channel (mod 5: 4 is
// an id the token does not have); "@SID@" stands for the token's SID0, so that the fuzzer
// reaches the streamed upload and the start page.
#include "softtoken/store/provision.h"
#include "softtoken/store/tokenstate.h"
#include "softtoken/web/webservice.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <unistd.h>

namespace {

struct token {
    std::string dir;
    tokendevicestate state;
    std::unique_ptr<webservice> web;
    token()
    {
        char templ[] = "/tmp/softtoken-fuzz-XXXXXX";
        if (mkdtemp(templ) == nullptr)
            std::abort();
        dir = templ;
        provisionoptions o;
        o.pin = "2468";
        o.keybits = 1024;
        provisionresult r;
        std::string error;
        if (!provisiontoken(dir + "/token", o, r, error) || !state.load(dir + "/token", error))
            std::abort();
        web = std::make_unique<webservice>(state);
    }
    ~token()
    {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static token t;
    std::string_view in(reinterpret_cast<const char *>(data), size);
    while (!in.empty()) {
        const size_t end = in.find('\xFF');
        std::string_view piece = in.substr(0, end);
        in.remove_prefix(end == std::string_view::npos ? in.size() : end + 1);
        if (piece.empty())
            continue;
        const uint8_t channel = static_cast<uint8_t>(static_cast<uint8_t>(piece[0]) % 5);
        piece.remove_prefix(1);
        std::string bytes(piece);
        for (size_t at = bytes.find("@SID@"); at != std::string::npos; at = bytes.find("@SID@", at))
            bytes.replace(at, 5, t.state.sid0);
        std::string out;
        const uint8_t r = t.web->piece(channel, reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size(), out);
        const uint8_t low = r & 0x3F;
        if (low > LOCAL_REFUSED || (low == LOCAL_REFUSED && r != LOCAL_REFUSED))
            std::abort();
        if ((low == LOCAL_DONE) != !out.empty() || out.size() > WEB_REPLY_MAX)
            std::abort();
        if (low == LOCAL_DONE && out.compare(0, 9, "HTTP/1.1 ") != 0)
            std::abort();
    }
    // Each input starts from clean buffers, as after a card reset.
    t.web->dropbuffers();
    return 0;
}
