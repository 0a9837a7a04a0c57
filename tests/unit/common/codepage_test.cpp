/*
 * Checks conversion between single-byte Windows-1251 text and UTF-16 or UTF-8, through returned
 * strings, fixed buffers and compile-time literals.
 */
#include "common/codepage.h"

#include <gtest/gtest.h>

TEST(codepage, everybyteroundtripsthroughutf16andutf8)
{
    // Starts at 1 because 0 is the terminator for the fixed-buffer calls below.
    for (int b = 1; b < 256; ++b) {
        SCOPED_TRACE(b);
        std::string one(1, static_cast<char>(b));
        EXPECT_EQ(u16toansi(ansitou16(one)), one);
        EXPECT_EQ(utf8toansi(ansitoutf8(one)), one);
        char src[2] = {static_cast<char>(b), 0};
        char16_t wide[2];
        char back[2];
        ansitowide(src, wide, 2);
        widetoansi(wide, back, 2);
        EXPECT_EQ(back[0], src[0]);
    }
}

TEST(codepage, cyrillicletterssitwherewindowsputsthem)
{
    // Windows-1251 assigns no character to 0x98; the last row pins it to U+0098, C2 98 in UTF-8,
    // so that byte still round-trips.
    struct row {
        const char *utf8;
        unsigned char byte;
    } rows[] = {{"А", 0xC0}, {"я", 0xFF}, {"Ё", 0xA8}, {"ё", 0xB8}, {"№", 0xB9}, {"€", 0x88}, {"\xC2\x98", 0x98}};
    for (auto &r : rows) {
        SCOPED_TRACE(r.utf8);
        std::string a = utf8toansi(r.utf8);
        ASSERT_EQ(a.size(), 1u);
        EXPECT_EQ(static_cast<unsigned char>(a[0]), r.byte);
        EXPECT_EQ(ansitoutf8(a), r.utf8);
    }
}

TEST(codepage, compiletimeliteralsmatchruntimeconversion)
{
    constexpr auto text = cp1251::lit<"Ошибка! Не удается открыть Corvalent KARVEX Device.">;
    // Counts converted bytes, one per character, without the terminator; in UTF-8 each Cyrillic
    // letter takes two.
    static_assert(text.size() == 51);
    EXPECT_EQ(std::string(text.view()), utf8toansi("Ошибка! Не удается открыть Corvalent KARVEX Device."));
    EXPECT_EQ(text.c_str()[text.size()], 0);
}

TEST(codepage, unmappablecharactersbecomequestionmarks)
{
    EXPECT_EQ(utf8toansi("a\xE4\xB8\xAD" "b"), "a?b"); // a CJK letter
    EXPECT_EQ(utf8toansi("\xFF"), "?");               // not UTF-8 at all
    EXPECT_EQ(u16toansi(u"\xD83D\xDE00"), "?");        // one surrogate pair, one mark
}

TEST(codepage, fixedbuffersarecuttofitandterminated)
{
    char16_t wide[4];
    // The capacity includes the terminator and the result does not: 4 elements hold "abc" and a
    // zero, and 3 is returned.
    EXPECT_EQ(ansitowide("abcdef", wide, 4), 3u);
    EXPECT_EQ(wide[3], 0);
    char narrow[3];
    EXPECT_EQ(widetoansi(u"xyz", narrow, 3), 2u);
    EXPECT_STREQ(narrow, "xy");
}
