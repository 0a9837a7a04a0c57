// Windows-1251 is the one 8-bit code page of the whole system: every text on the wire, on
// the token and in the installer's messages is held as its bytes. Conversion to Unicode
// happens only at the user interface.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace cp1251 {

// Unicode code point of every byte. 0x98 has no letter in Windows-1251; Windows maps it to
// U+0098, and so do we, so that all 256 bytes survive a round trip.
inline constexpr std::array<char16_t, 256> TOWIDE = {
    0x0000, 0x0001, 0x0002, 0x0003, 0x0004, 0x0005, 0x0006, 0x0007,
    0x0008, 0x0009, 0x000A, 0x000B, 0x000C, 0x000D, 0x000E, 0x000F,
    0x0010, 0x0011, 0x0012, 0x0013, 0x0014, 0x0015, 0x0016, 0x0017,
    0x0018, 0x0019, 0x001A, 0x001B, 0x001C, 0x001D, 0x001E, 0x001F,
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x007F,
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x0098, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,
};

// The byte for a code point, or -1 when Windows-1251 has none.
constexpr int fromwide(char32_t c)
{
    if (c < 0x80)
        return static_cast<int>(c);
    for (int b = 0x80; b < 256; ++b)
        if (TOWIDE[b] == c)
            return b;
    return -1;
}

// Decodes one UTF-8 sequence at s[i], of the n bytes of s; advances i. Malformed input
// yields U+FFFD one byte at a time, so decoding always makes progress.
constexpr char32_t nextutf8(const char *s, std::size_t n, std::size_t &i)
{
    auto b0 = static_cast<unsigned char>(s[i]);
    int need = b0 < 0x80 ? 0 : (b0 >> 5) == 6 ? 1 : (b0 >> 4) == 14 ? 2 : (b0 >> 3) == 30 ? 3 : -1;
    if (need == 0) {
        ++i;
        return b0;
    }
    if (need < 0 || i + static_cast<std::size_t>(need) >= n) {
        ++i;
        return 0xFFFD;
    }
    char32_t c = b0 & (0x3F >> need);
    for (int k = 1; k <= need; ++k) {
        auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) {
            ++i;
            return 0xFFFD;
        }
        c = (c << 6) | (b & 0x3F);
    }
    i += need + 1;
    return c;
}

// A UTF-8 source literal, usable as a template argument.
template <std::size_t N> struct utf8text {
    char bytes[N]{};
    consteval utf8text(const char (&s)[N])
    {
        for (std::size_t k = 0; k < N; ++k)
            bytes[k] = s[k];
    }
};

template <utf8text T> consteval std::size_t ansilength()
{
    std::size_t count = 0;
    for (std::size_t i = 0; i + 1 < sizeof(T.bytes);) {
        nextutf8(T.bytes, sizeof(T.bytes) - 1, i);
        ++count;
    }
    return count;
}

// A fixed Windows-1251 text made from a UTF-8 literal at compile time, zero-terminated.
template <std::size_t N> struct ansitext {
    std::array<char, N + 1> bytes{};
    constexpr const char *c_str() const { return bytes.data(); }
    constexpr std::size_t size() const { return N; }
    constexpr std::string_view view() const { return {bytes.data(), N}; }
    constexpr operator std::string_view() const { return view(); }
};

template <utf8text T> consteval auto makeansi()
{
    ansitext<ansilength<T>()> out{};
    std::size_t o = 0;
    for (std::size_t i = 0; i + 1 < sizeof(T.bytes);) {
        int b = fromwide(nextutf8(T.bytes, sizeof(T.bytes) - 1, i));
        if (b < 0)
            throw "a literal holds a character Windows-1251 cannot represent";
        out.bytes[o++] = static_cast<char>(b);
    }
    return out;
}

// cp1251::lit<"Ошибка"> is the literal's Windows-1251 bytes, converted by the compiler.
template <utf8text T> inline constexpr auto lit = makeansi<T>();

} // namespace cp1251

// Converts the zero-terminated Windows-1251 text src, terminator included, into dst of
// capacity cap wide characters. The result is always terminated when cap > 0 (cut to fit).
// Returns the characters written without the terminator.
std::size_t ansitowide(const char *src, char16_t *dst, std::size_t cap);

// Converts the zero-terminated UTF-16 text src into Windows-1251 bytes in dst of capacity
// cap, terminator included. A character the code page lacks becomes "?", as Windows does.
// Returns the bytes written without the terminator.
std::size_t widetoansi(const char16_t *src, char *dst, std::size_t cap);

// Whole-string forms for the user-interface side and the tests.
std::u16string ansitou16(std::string_view ansi);
std::string u16toansi(std::u16string_view wide);
std::string ansitoutf8(std::string_view ansi);
std::string utf8toansi(std::string_view utf8);
