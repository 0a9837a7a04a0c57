/*
 * Converts a list of typed settings to and from one byte block: a two-byte big-endian total that
 * counts itself, then type, length and value for each entry. Both functions build the result in a
 * local and swap it in last, so a refusal leaves the caller's output unchanged.
 */
#include "softtoken/settingsblock.h"

bool encodesettings(const std::vector<settingsentry> &entries, std::vector<uint8_t> &out)
{
    size_t total = 2;
    for (const settingsentry &e : entries) {
        if (e.value.size() > 255)
            return false;
        // One entry with the value "abc" gives 2 + 2 + 3 = 7.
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
    if (data == nullptr || len < 2)
        return false;
    size_t total = static_cast<size_t>(data[0]) << 8 | data[1];
    // Bytes beyond the announced total are ignored, not refused.
    if (total < 2 || total > len)
        return false;
    std::vector<settingsentry> found;
    size_t pos = 2;
    while (pos < total) {
        if (total - pos < 2)
            return false;
        size_t vlen = data[pos + 1];
        if (total - pos - 2 < vlen)
            return false;
        settingsentry e;
        e.type = data[pos];
        e.value.assign(reinterpret_cast<const char *>(data + pos + 2), vlen);
        found.push_back(std::move(e));
        pos += 2 + vlen;
    }
    entries.swap(found);
    return true;
}
