/*
 * Converts between a list of typed values and one length-prefixed byte block. Both directions
 * build their result in a local vector and swap it in only on success, so a caller's data survives
 * a failure.
 */
#include "softtoken/store/settingsblock.h"

#include "common/bytecursor.h"

// One entry of type 3 with value "ab" makes total 2 + 2 + 2 = 6 and the bytes 00 06 03 02 61 62.
// No entries give just 00 02.
bool encodesettings(const std::vector<settingsentry> &entries, std::vector<uint8_t> &out)
{
    size_t total = 2;
    for (const settingsentry &e : entries) {
        if (e.value.size() > 255)
            return false;
        total += 2 + e.value.size();
    }
    if (total > SETTINGS_BLOCK_MAX)
        return false;
    std::vector<uint8_t> block;
    block.reserve(total);
    block.push_back(static_cast<uint8_t>(total >> 8));
    block.push_back(static_cast<uint8_t>(total & 0xFF));
    for (const settingsentry &e : entries) {
        block.push_back(e.type);
        block.push_back(static_cast<uint8_t>(e.value.size()));
        block.insert(block.end(), e.value.begin(), e.value.end());
    }
    out.swap(block);
    return true;
}

bool decodesettings(const uint8_t *data, size_t len, std::vector<settingsentry> &entries)
{
    bytecursor whole(data, data == nullptr ? 0 : len);
    uint16_t total = 0;
    bytecursor block;
    // The block's length counts its own two bytes.
    if (!whole.u16(total) || total < 2 || !whole.bytes(total - 2u, block))
        return false;
    std::vector<settingsentry> found;
    while (!block.empty()) {
        settingsentry e;
        bytecursor value;
        if (!block.u8(e.type) || !block.u8prefixed(value))
            return false;
        e.value.assign(value.text());
        found.push_back(std::move(e));
    }
    entries.swap(found);
    return true;
}
