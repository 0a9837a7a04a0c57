/*
 * Encodes settings into a length-prefixed block and decodes them again, then tries the size limit
 * and malformed blocks. A block is a two-byte total length, high byte first, followed by entries
 * of type byte, length byte and value. On failure both directions must leave the caller's output
 * unchanged.
 */
#include "softtoken/store/settingsblock.h"

#include <gtest/gtest.h>

TEST(settingsblock, roundtrip)
{
    std::vector<settingsentry> in = {{ST_GATE_HOST, "gate.lumeko.test"}, {ST_LOCAL_ADDRESS, "https://gate.lumeko.test/"}, {ST_PROXY, ""}};
    std::vector<uint8_t> block;
    ASSERT_TRUE(encodesettings(in, block));
    // Two bytes of block length, then type and length bytes plus value for each entry: 2+16, 2+25
    // and 2+0, 49 in all. The total counts its own two bytes.
    EXPECT_EQ(block.size(), 2u + 18 + 27 + 2);
    EXPECT_EQ(block[0], 0);
    EXPECT_EQ(block[1], block.size());
    std::vector<settingsentry> out;
    ASSERT_TRUE(decodesettings(block.data(), block.size(), out));
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[1].value, "https://gate.lumeko.test/");
    EXPECT_EQ(out[2].type, ST_PROXY);
    EXPECT_TRUE(out[2].value.empty());
}

TEST(settingsblock, encodingrefusesblocksoverthelimit)
{
    std::vector<uint8_t> block = {9};
    // 2 for the block, 2 for the entry and 196 of value make 200; one more character makes 201 and
    // is refused.
    EXPECT_TRUE(encodesettings({{ST_PROXY, std::string(196, 'p')}}, block)) << "exactly 200 bytes";
    EXPECT_EQ(block.size(), SETTINGS_BLOCK_MAX);
    EXPECT_FALSE(encodesettings({{ST_PROXY, std::string(197, 'p')}}, block));
    EXPECT_EQ(block.size(), SETTINGS_BLOCK_MAX) << "a refused block leaves the output alone";
}

TEST(settingsblock, decodingtable)
{
    struct row {
        const char *why;
        std::vector<uint8_t> bytes;
        bool ok;
        size_t entries;
    } rows[] = {
        {"empty block", {0, 2}, true, 0},
        {"one entry", {0, 5, 3, 1, 'x'}, true, 1},
        {"bytes after the block are not read", {0, 5, 3, 1, 'x', 0xFF, 0xFF}, true, 1},
        {"zero-length value", {0, 4, 3, 0}, true, 1},
        {"length field beyond the bytes", {0, 6, 3, 1, 'x'}, false, 0},
        {"entry runs past the block", {0, 5, 3, 2, 'x', 'y'}, false, 0},
        {"a lone type byte at the end", {0, 3, 3}, false, 0},
        {"length below its own field", {0, 1}, false, 0},
        {"one byte", {0}, false, 0},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.why);
        // The old entry shows both outcomes: success replaces it, even with zero entries, and
        // failure keeps it, hence the expected size of 1.
        std::vector<settingsentry> out = {{9, "old"}};
        bool ok = decodesettings(r.bytes.data(), r.bytes.size(), out);
        EXPECT_EQ(ok, r.ok);
        EXPECT_EQ(out.size(), ok ? r.entries : 1u);
    }
}
