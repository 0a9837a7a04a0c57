/*
 * Decodes Base64 in two passes over the same text: base64size validates the characters and
 * computes the room required, then base64decode gathers four characters at a time into 24 bits and
 * writes up to three bytes. The second pass relies on the first and does not check characters
 * again.
 */
#include "installer/app/bundle/base64.h"

namespace {

int sextet(unsigned char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

} // namespace

bool base64size(const char *text, size_t n, size_t &needed)
{
    size_t significant = 0;
    int pads = 0;
    for (size_t i = 0; i < n; ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c == '\r') {
            // Only as the first half of CR LF.
            if (i + 1 >= n || text[i + 1] != '\n')
                return false;
            ++i;
            continue;
        }
        if (c == '\n')
            continue;
        if (c == '=') {
            if (++pads > 2)
                return false;
        } else if (sextet(c) < 0 || pads > 0) {
            return false;
        }
        ++significant;
    }
    // Padding counts as significant, so the result can exceed the decoded length: "QQ==" gives (4
    // x 6 + 7) / 8 = 3 although it decodes to one byte.
    needed = (significant * 6 + 7) / 8;
    return true;
}

bool base64decode(const char *text, size_t n, uint8_t *out, size_t &count)
{
    size_t needed = 0;
    if (!base64size(text, n, needed))
        return false;
    if (needed == 0) {
        count = 0;
        return true;
    }
    if (count < needed) {
        count = needed;
        return false;
    }
    size_t written = 0;
    uint32_t group = 0;
    int filled = 0;
    int pads = 0;
    for (size_t i = 0; i < n; ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        // Line ends can be skipped one character at a time because base64size has already refused
        // a lone carriage return.
        if (c == '\r' || c == '\n')
            continue;
        int v = 0;
        if (c == '=')
            ++pads;
        else
            v = sextet(c);
        group = (group << 6) | static_cast<uint32_t>(v);
        if (++filled < 4)
            continue;
        const uint8_t bytes[3] = {static_cast<uint8_t>(group >> 16), static_cast<uint8_t>(group >> 8),
                                  static_cast<uint8_t>(group)};
        // Each pad drops one byte of the last group: "QQ==" makes group 0x410000 with pads at 2,
        // so just 0x41 is written.
        for (int k = 0; k < 3 - pads && written < needed; ++k)
            out[written++] = bytes[k];
        group = 0;
        filled = 0;
    }
    count = written;
    return true;
}
