// A bounded reader of DER values (ITU-T X.690, definite lengths only). A cursor is a window
// {data, len} onto bytes owned elsewhere; every getter succeeds or fails, advances only on
// success, and hands nested elements back as child cursors limited to the element, so no
// read can pass the end of the value it belongs to.
#pragma once

#include <cstddef>
#include <cstdint>

struct dercursor {
    const uint8_t *data = nullptr;
    size_t len = 0;

    bool empty() const { return len == 0; }

    // True when at least one byte is left and it equals tag. Never advances.
    [[nodiscard]] bool peek(uint8_t tag) const;

    // Reads an element with exactly this tag byte: on success body covers its content and the
    // cursor moves past it. Fails (cursor unchanged) on another tag, a malformed or long
    // length, or no data left.
    [[nodiscard]] bool element(uint8_t tag, dercursor &body);

    // As element, but the element must also be the last thing in this cursor.
    [[nodiscard]] bool fillingelement(uint8_t tag, dercursor &body);

    // A small non-negative INTEGER (tag 0x02, 1 to 4 content bytes, first below 0x80).
    [[nodiscard]] bool smallint(uint32_t &value);

    // Offset of this cursor's first byte from base (for recording positions).
    size_t offset(const uint8_t *base) const { return static_cast<size_t>(data - base); }
};

// Reads a length field at c (after the tag): one byte below 0x80, or 0x81..0x84 followed by
// 1 to 4 big-endian bytes. 0x80 (indefinite) and 0x85..0xFF fail, as does a length longer
// than what remains after the field. On success c is advanced past the field.
[[nodiscard]] bool derlength(dercursor &c, size_t &length);
