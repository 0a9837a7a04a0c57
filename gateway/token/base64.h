// Base64 (RFC 4648 section 4: the standard alphabet with "=" padding, no line breaks), as
// the Basic scheme of a Proxy-Authorization line wants it (RFC 7617).
#pragma once

#include <cstddef>
#include <cstdint>

// The length of the Base64 form of n bytes, without a terminator.
constexpr size_t base64length(size_t n) { return (n + 2) / 3 * 4; }

// Writes the Base64 form of data[0..n) and a terminator into out of capacity cap.
// Returns the characters written (terminator excluded), or -1 with out untouched when the
// form and its terminator do not fit.
long base64encode(const uint8_t *data, size_t n, char *out, size_t cap);
