// A command frame as the card receives it from the reader, and the settings block inside
// INS_SET_SETTINGS.
#include "softtoken/card/frame.h"
#include "softtoken/store/settingsblock.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    tokencommand cmd;
    if (parsecommand(data, size, cmd) == frameerror::none) {
        // An accepted frame accounts for every input byte, header plus data. When there is data,
        // cmd.data points into the input itself, so it is usable only while the input lives.
        if (cmd.datalen + TOKEN_HEADER != size || (cmd.datalen > 0 && cmd.data != data + TOKEN_HEADER))
            std::abort();
        std::vector<settingsentry> entries;
        if (decodesettings(cmd.data, cmd.datalen, entries)) {
            std::vector<uint8_t> block;
            // Two bytes for the block, then two plus the value for each entry: values of 3 and 0
            // bytes give 2 + 5 + 2 = 9.
            size_t total = 2;
            for (const settingsentry &e : entries)
                total += 2 + e.value.size();
            if (total > cmd.datalen)
                std::abort();
            if (encodesettings(entries, block) && block.size() != total)
                std::abort();
        }
    }
    return 0;
}
