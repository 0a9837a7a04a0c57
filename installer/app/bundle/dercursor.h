// DER values (ITU-T X.690, definite lengths only) read through the bounded byte cursor. A
// dercursor is a bytecursor that also knows DER's tag-length-value framing; its element
// getters hand back child cursors limited to the element's content, fail without moving,
// and accept only the shortest length encoding, as DER demands.
#pragma once

#include "common/bytecursor.h"

#include <cstddef>
#include <cstdint>

// Tag bytes of the elements CMS is built from.
constexpr uint8_t DER_INTEGER = 0x02;
constexpr uint8_t DER_OCTETSTRING = 0x04;
constexpr uint8_t DER_NULL = 0x05;
constexpr uint8_t DER_OID = 0x06;
constexpr uint8_t DER_SEQUENCE = 0x30;
constexpr uint8_t DER_SET = 0x31;
// Context-specific tags: [n] IMPLICIT over a primitive value, and [n] constructed.
constexpr uint8_t DER_PRIMITIVE0 = 0x80;
constexpr uint8_t DER_PRIMITIVE2 = 0x82;
constexpr uint8_t DER_CONSTRUCTED0 = 0xA0;
constexpr uint8_t DER_CONSTRUCTED1 = 0xA1;

struct dercursor : bytecursor {
    using bytecursor::bytecursor;
    dercursor() = default;
    explicit dercursor(const bytecursor &c) : bytecursor(c) {}

    // True when at least one byte is left and it equals tag. Never advances.
    [[nodiscard]] bool peek(uint8_t tag) const;

    // Reads an element with exactly this tag byte: on success body covers its content and the
    // cursor moves past it. Fails (cursor unchanged) on another tag, a malformed, long or
    // non-minimal length, or no data left.
    [[nodiscard]] bool element(uint8_t tag, dercursor &body);

    // As element, but the element must also be the last thing in this cursor.
    [[nodiscard]] bool fillingelement(uint8_t tag, dercursor &body);

    // A small non-negative INTEGER (1 to 4 content bytes, first below 0x80).
    [[nodiscard]] bool smallint(uint32_t &value);
};

// Reads a length field at c (after the tag): one byte below 0x80, or 0x81..0x84 followed by
// 1 to 4 big-endian bytes, in the shortest form that holds the value (0x81 only for 128 and
// more, no leading zero byte). 0x80 (indefinite) and 0x85..0xFF fail, as does a length longer
// than what remains after the field. On success c is advanced past the field.
[[nodiscard]] bool derlength(bytecursor &c, size_t &length);
