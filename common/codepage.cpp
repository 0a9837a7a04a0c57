#include "common/codepage.h"

namespace {

// Reverse table built once: code point → byte for the upper half of the code page.
struct reversetable {
    struct entry {
        char16_t wide;
        unsigned char byte;
    };
    entry entries[128];
    constexpr reversetable() : entries{}
    {
        for (int b = 0; b < 128; ++b)
            entries[b] = {cp1251::TOWIDE[b + 128], static_cast<unsigned char>(b + 128)};
        // Insertion sort keeps this constexpr; it runs once at compile time.
        for (int i = 1; i < 128; ++i)
            for (int j = i; j > 0 && entries[j].wide < entries[j - 1].wide; --j) {
                entry t = entries[j];
                entries[j] = entries[j - 1];
                entries[j - 1] = t;
            }
    }
    int find(char32_t c) const
    {
        int lo = 0, hi = 127;
        while (lo <= hi) {
            int mid = (lo + hi) / 2;
            if (entries[mid].wide == c)
                return entries[mid].byte;
            if (entries[mid].wide < c)
                lo = mid + 1;
            else
                hi = mid - 1;
        }
        return -1;
    }
};

constexpr reversetable REVERSE;

char tobyte(char32_t c)
{
    if (c < 0x80)
        return static_cast<char>(c);
    int b = REVERSE.find(c);
    return b < 0 ? '?' : static_cast<char>(b);
}

void appendutf8(std::string &out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

} // namespace

std::size_t ansitowide(const char *src, char16_t *dst, std::size_t cap)
{
    if (cap == 0)
        return 0;
    std::size_t n = 0;
    for (; src[n] != 0 && n + 1 < cap; ++n)
        dst[n] = cp1251::TOWIDE[static_cast<unsigned char>(src[n])];
    dst[n] = 0;
    return n;
}

std::size_t widetoansi(const char16_t *src, char *dst, std::size_t cap)
{
    if (cap == 0)
        return 0;
    std::size_t n = 0;
    for (; src[n] != 0 && n + 1 < cap; ++n)
        dst[n] = tobyte(src[n]);
    dst[n] = 0;
    return n;
}

std::u16string ansitou16(std::string_view ansi)
{
    std::u16string out;
    out.reserve(ansi.size());
    for (char c : ansi)
        out += cp1251::TOWIDE[static_cast<unsigned char>(c)];
    return out;
}

std::string u16toansi(std::u16string_view wide)
{
    std::string out;
    out.reserve(wide.size());
    for (std::size_t i = 0; i < wide.size(); ++i) {
        char32_t c = wide[i];
        // A surrogate pair is one character outside the code page: one "?".
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 && wide[i + 1] < 0xE000) {
            ++i;
            c = 0x10000;
        }
        out += tobyte(c);
    }
    return out;
}

std::string ansitoutf8(std::string_view ansi)
{
    std::string out;
    out.reserve(ansi.size() * 2);
    for (char c : ansi)
        appendutf8(out, cp1251::TOWIDE[static_cast<unsigned char>(c)]);
    return out;
}

std::string utf8toansi(std::string_view utf8)
{
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();)
        out += tobyte(cp1251::nextutf8(utf8.data(), utf8.size(), i));
    return out;
}
