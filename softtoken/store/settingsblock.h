// The settings block: a 16-bit big-endian length of the whole block (these two bytes
// included), then entries of type (1 byte), length (1 byte) and value.
#pragma once

#include "common/tokenproto.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct settingsentry {
    uint8_t type = 0;
    std::string value;
};

// Builds a block of the entries, in order. False (out untouched) when it would be longer
// than SETTINGS_BLOCK_MAX or an entry longer than 255 bytes.
[[nodiscard]] bool encodesettings(const std::vector<settingsentry> &entries, std::vector<uint8_t> &out);

// Reads a block from data[0..len). The length field may not exceed len (bytes after the
// block are ignored); every entry must lie wholly inside the block. False (entries
// untouched) on any violation.
[[nodiscard]] bool decodesettings(const uint8_t *data, size_t len, std::vector<settingsentry> &entries);
