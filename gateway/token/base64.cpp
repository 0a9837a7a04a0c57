/*
 * Encodes bytes as padded Base64, three at a time into four characters; the capacity is checked
 * once up front, so the loop writes without further tests.
 */
#include "gateway/token/base64.h"

namespace {

constexpr char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

} // namespace

long base64encode(const uint8_t *data, size_t n, char *out, size_t cap)
{
    const size_t need = base64length(n);
    if (need + 1 > cap || (n > 0 && data == nullptr))
        return -1;
    size_t o = 0;
    for (size_t i = 0; i < n; i += 3) {
        const size_t left = n - i;
        uint32_t group = static_cast<uint32_t>(data[i]) << 16;
        if (left > 1)
            group |= static_cast<uint32_t>(data[i + 1]) << 8;
        if (left > 2)
            group |= data[i + 2];
        out[o++] = ALPHABET[(group >> 18) & 0x3F];
        out[o++] = ALPHABET[(group >> 12) & 0x3F];
        // A missing byte leaves zero bits in the group and "=" in its place: the single byte 0x4D
        // becomes "TQ==".
        out[o++] = left > 1 ? ALPHABET[(group >> 6) & 0x3F] : '=';
        out[o++] = left > 2 ? ALPHABET[group & 0x3F] : '=';
    }
    out[o] = 0;
    return static_cast<long>(o);
}
