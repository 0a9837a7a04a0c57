/*
 * Checks a cursor that reads forward through bytes it does not own. The tests wrap a std::string,
 * call getters that either succeed and advance or fail and leave data and len as they were, then
 * look at what remains. Because the cursor points into the string, the string has to outlive it,
 * so most inputs are named locals or table rows. Table-driven tests run their rows through one
 * loop, where SCOPED_TRACE names the row that failed.
 */
#include "common/bytecursor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Keeps only a view, so the string must live as long as the cursor and any child cut from it. A
// temporary serves only within the full expression that creates it.
bytecursor of(const std::string &s)
{
    return bytecursor(std::string_view(s));
}

// Whatever a failed getter did, the cursor must still cover exactly what it covered before.
void expectunmoved(const bytecursor &c, const std::string &s)
{
    // Length alone would miss a cursor moved to other bytes of equal length, so the address is
    // compared too.
    EXPECT_EQ(c.data, reinterpret_cast<const uint8_t *>(s.data()));
    EXPECT_EQ(c.len, s.size());
}

} // namespace

TEST(bytecursor, bigendianreadstakeexactlytheirwidth)
{
    const std::string s("\x01\x02\x03\x04\x05", 5);
    bytecursor c = of(s);
    uint8_t a = 0;
    uint16_t b = 0;
    uint32_t d = 0;
    ASSERT_TRUE(c.u8(a));
    EXPECT_EQ(a, 0x01);
    ASSERT_TRUE(c.u16(b));
    EXPECT_EQ(b, 0x0203);
    EXPECT_FALSE(c.u24(d)) << "three wanted, two left";
    // The failed u24 consumed nothing, so 04 05 is still there for the next u16.
    EXPECT_EQ(c.len, 2u);
    ASSERT_TRUE(c.u16(b));
    EXPECT_EQ(b, 0x0405);
    EXPECT_FALSE(c.u8(a));

    const std::string t("\xFF\xFE\xFD\xFC", 4);
    c = of(t);
    ASSERT_TRUE(c.u24(d));
    EXPECT_EQ(d, 0xFFFEFDu) << "high bytes must not sign-extend";
    c = of(t);
    ASSERT_TRUE(c.u32(d));
    EXPECT_EQ(d, 0xFFFEFDFCu);
}

TEST(bytecursor, fixedreadsfailonashortinputwithoutmoving)
{
    // Lengths 0 to 3 are all too short for u32; u16 and u24 are tried only at lengths too short
    // for them as well.
    for (size_t n = 0; n < 4; ++n) {
        SCOPED_TRACE(n);
        const std::string s(n, '\x7F');
        bytecursor c = of(s);
        uint32_t v = 0;
        uint16_t w = 0;
        bytecursor child;
        if (n < 2) {
            EXPECT_FALSE(c.u16(w));
        }
        if (n < 3) {
            EXPECT_FALSE(c.u24(v));
        }
        EXPECT_FALSE(c.u32(v));
        // One byte more than remains is the smallest request that has to fail.
        EXPECT_FALSE(c.skip(n + 1));
        EXPECT_FALSE(c.bytes(n + 1, child));
        // The largest n + 1 is 4, so the request never exceeds this array.
        char out[4];
        EXPECT_FALSE(c.copy(out, n + 1));
        expectunmoved(c, s);
    }
}

TEST(bytecursor, prefixedchildrenstayinsidetheirelement)
{
    struct row {
        const char *why;
        // Built with explicit lengths because a bare literal would end at its first NUL. The
        // literals are split after the prefix so that a following a, b or c is not taken as
        // another digit of the hex escape.
        std::string bytes;
        int width;
        bool ok;
        std::string child;
        // Bytes left in the parent after the element: 02 a b c gives the child "ab" and leaves 1.
        // Rows that fail do not use it.
        size_t left;
    } rows[] = {
        {"u8 prefix", std::string("\x02" "ab" "c", 4), 1, true, "ab", 1},
        {"u8 empty child", std::string("\x00" "x", 2), 1, true, "", 1},
        {"u8 body cut short", std::string("\x03" "ab", 3), 1, false, "", 0},
        {"u8 no prefix at all", std::string(), 1, false, "", 0},
        {"u16 prefix", std::string("\x00\x03" "abc", 5), 2, true, "abc", 0},
        {"u16 prefix cut in half", std::string("\x00", 1), 2, false, "", 0},
        {"u16 length above 255 read big-endian", std::string("\x01\x00", 2) + std::string(256, 'z'), 2, true,
         std::string(256, 'z'), 0},
        {"u16 body one short", std::string("\x00\x04" "abc", 5), 2, false, "", 0},
        {"u24 prefix", std::string("\x00\x00\x02" "hi!", 6), 3, true, "hi", 1},
        {"u24 huge length", std::string("\xFF\xFF\xFF" "abc", 6), 3, false, "", 0},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.why);
        bytecursor c = of(r.bytes);
        bytecursor child;
        const bool ok = r.width == 1 ? c.u8prefixed(child) : r.width == 2 ? c.u16prefixed(child) : c.u24prefixed(child);
        ASSERT_EQ(ok, r.ok);
        if (!ok) {
            // The prefix is read before the body is known to fit, so a failure has to give the
            // prefix back as well: 03 a b leaves all three bytes.
            expectunmoved(c, r.bytes);
            continue;
        }
        EXPECT_EQ(child.text(), r.child);
        EXPECT_EQ(c.len, r.left);
        // The child ends where its element ends, even though the parent goes on.
        EXPECT_FALSE(child.skip(child.len + 1));
    }
}

TEST(bytecursor, delimitersplitsandfailuresleavethecursoralone)
{
    const std::string line = "Host: a\r\nNext";
    bytecursor c = of(line);
    bytecursor before;
    EXPECT_FALSE(c.until('#', before));
    // The line holds a single CR LF, so a delimiter that matches only in part must not count as
    // found.
    EXPECT_FALSE(c.until(std::string_view("\r\n\r\n"), before));
    EXPECT_FALSE(c.upto('#', before));
    expectunmoved(c, line);

    ASSERT_TRUE(c.upto(':', before));
    EXPECT_EQ(before.text(), "Host");
    EXPECT_TRUE(c.startswith(":")) << "upto stops on the delimiter";
    ASSERT_TRUE(c.literal(":"));
    EXPECT_EQ(c.skipblanks(), 1u);
    ASSERT_TRUE(c.until(std::string_view("\r\n"), before));
    EXPECT_EQ(before.text(), "a");
    EXPECT_EQ(c.text(), "Next") << "until consumes the whole delimiter";

    // A delimiter at the very start gives an empty piece, not a failure.
    const std::string lead = ";x";
    c = of(lead);
    ASSERT_TRUE(c.until(';', before));
    EXPECT_TRUE(before.empty());
    EXPECT_EQ(c.text(), "x");
}

TEST(bytecursor, fieldsplitsalistwhoselastitemhasnoseparator)
{
    struct row {
        std::string list;
        std::vector<std::string> items;
    } rows[] = {
        {"a=1&b=2", {"a=1", "b=2"}},
        {"a=1&", {"a=1"}},
        {"&a", {"", "a"}},
        {"only", {"only"}},
        {"a&&b", {"a", "", "b"}},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.list);
        bytecursor c = of(r.list);
        std::vector<std::string> got;
        // The cursor is empty once a final separator is consumed, so "a=1&" yields one item, while
        // "&a" yields an empty item first.
        while (!c.empty())
            got.emplace_back(c.field('&').text());
        EXPECT_EQ(got, r.items);
    }
}

TEST(bytecursor, blanksareonlyspacesandtabs)
{
    const std::string s = " \t \r\n x";
    bytecursor c = of(s);
    // Space, tab, space make three. CR stops the skipping, so it cannot run over the end of a
    // line.
    EXPECT_EQ(c.skipblanks(), 3u);
    EXPECT_EQ(c.text(), "\r\n x");
    EXPECT_EQ(c.skipblanks(), 0u);
    bytecursor none;
    EXPECT_EQ(none.skipblanks(), 0u);
}

TEST(bytecursor, numbersreadalltheirdigitsandrefusetopassthelimit)
{
    struct row {
        const char *why;
        std::string text;
        bool hex;
        // The limit is inclusive: with 65535, the text "65535" passes and "65536" fails as a whole
        // instead of yielding 6553 and leaving a 6. At full width, 18446744073709551616 would wrap
        // to 0, so overflow has to be noticed before it happens.
        uint64_t max;
        bool ok;
        uint64_t value;
        std::string rest;
    } rows[] = {
        {"plain decimal", "1234 x", false, UINT64_MAX, true, 1234, " x"},
        {"stops at the first non-digit", "12a", false, UINT64_MAX, true, 12, "a"},
        {"no digit at all", "x12", false, UINT64_MAX, false, 0, ""},
        {"empty input", "", false, UINT64_MAX, false, 0, ""},
        {"a sign is not a digit", "-1", false, UINT64_MAX, false, 0, ""},
        {"exactly the limit", "65535", false, 65535, true, 65535, ""},
        {"one past the limit", "65536", false, 65535, false, 0, ""},
        {"limit below a single digit", "9", false, 5, false, 0, ""},
        {"largest 64-bit value", "18446744073709551615", false, UINT64_MAX, true, UINT64_MAX, ""},
        {"64-bit overflow by one", "18446744073709551616", false, UINT64_MAX, false, 0, ""},
        {"overflow by many digits", "99999999999999999999999", false, UINT64_MAX, false, 0, ""},
        {"leading zeros cost nothing", "0000000000000000000000000042;", false, 100, true, 42, ";"},
        {"hex of both cases", "fF10\r\n", true, UINT64_MAX, true, 0xFF10, "\r\n"},
        {"hex stops at g", "1g", true, UINT64_MAX, true, 1, "g"},
        {"hex limit", "10", true, 0xF, false, 0, ""},
        {"hex largest 64-bit value", "ffffffffffffffff", true, UINT64_MAX, true, UINT64_MAX, ""},
        {"hex overflow", "10000000000000000", true, UINT64_MAX, false, 0, ""},
        {"decimal refuses hex letters", "a", false, UINT64_MAX, false, 0, ""},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.why);
        bytecursor c = of(r.text);
        // A value that no row expects, so an untouched output can be told from one overwritten
        // with zero.
        uint64_t v = 7;
        const bool ok = r.hex ? c.hexadecimal(v, r.max) : c.decimal(v, r.max);
        ASSERT_EQ(ok, r.ok);
        if (ok) {
            EXPECT_EQ(v, r.value);
            EXPECT_EQ(c.text(), r.rest);
        } else {
            EXPECT_EQ(v, 7u) << "a failed read leaves the output alone";
            expectunmoved(c, r.text);
        }
    }
}

TEST(bytecursor, literalsmatchexactlyorwithasciicasefolded)
{
    const std::string s = "Content-Length: 5";
    bytecursor c = of(s);
    EXPECT_FALSE(c.literal("content-length:"));
    // One character longer than the input, so it must fail at the end without reading beyond it.
    EXPECT_FALSE(c.literal("Content-Length: 55"));
    expectunmoved(c, s);
    ASSERT_TRUE(c.literalnocase("content-LENGTH:"));
    EXPECT_EQ(c.text(), " 5");

    EXPECT_TRUE(of("Chunked").equalsnocase("chunked"));
    // Differs only by the trailing space: the whole remaining text is compared, not just a prefix.
    EXPECT_FALSE(of("chunked ").equalsnocase("chunked"));
    // Folding is ASCII only: Windows-1251 letters compare as bytes.
    EXPECT_FALSE(of("\xC0").equalsnocase("\xE0"));
    // These two differ only in bit 0x20, just as "A" and "a" do, so folding by that bit alone
    // would match them.
    EXPECT_FALSE(of("[").equalsnocase("{")) << "only letters fold";
}

TEST(bytecursor, takewhilehandsbacktheprefixandmovespastit)
{
    const std::string s = "abc123";
    bytecursor c = of(s);
    bytecursor word = c.takewhile([](uint8_t b) { return b >= 'a' && b <= 'z'; });
    EXPECT_EQ(word.text(), "abc");
    EXPECT_EQ(c.text(), "123");
    EXPECT_EQ(word.offset(s.data()), 0u);
    EXPECT_EQ(c.offset(s.data()), 3u);
    // A predicate that accepts nothing gives an empty piece and leaves the cursor in place.
    bytecursor none = c.takewhile([](uint8_t b) { return b == 'z'; });
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(c.text(), "123");
}
