// Base64 (RFC 4648, standard alphabet) as certificate armour carries it: line ends between
// the characters, at most two "=" of padding and nothing significant after them.
#pragma once

#include <cstddef>
#include <cstdint>

// Checks the text and gives the number of bytes decoding it needs, (significant characters
// x 6 + 7) / 8. Fails on a lone carriage return, a third "=", a letter after "=", or any
// character outside the alphabet (blanks and tabs included).
[[nodiscard]] bool base64size(const char *text, size_t n, size_t &needed);

// Decodes the n characters of text into out. On entry count is the capacity of out; on
// success it is the number of bytes written. When the capacity is below the needed size the
// call fails and count is set to the needed size; any other failure leaves count unchanged.
[[nodiscard]] bool base64decode(const char *text, size_t n, uint8_t *out, size_t &count);
