// Turns a certificate text into the bytes the installer compares with what the token holds:
// the DER of the first PEM certificate block, or else the encapsulated content of a CMS
// SignedData block. Nothing is verified cryptographically; the token does that.
#pragma once

#include <cstddef>
#include <cstdint>

// Decodes text (n bytes, read up to its first zero byte) into out. On entry count is the
// capacity of out, on success the number of bytes written. On failure out and count are
// unchanged, except that a PEM block too big for the capacity sets count to the size it
// needs. A CMS block that fails to parse writes "Error!" to standard output.
[[nodiscard]] bool decodecertificate(const char *text, size_t n, uint8_t *out, size_t &count);
