// A bounded reader over bytes that came from outside (a socket, the token, a file).
//
// A cursor is a window {data, len} onto bytes owned elsewhere; it never owns or copies them
// and must not outlive them. Every getter that can fail is [[nodiscard]], returns true on
// success and advances only then: on failure the cursor is exactly as it was, so a caller
// can try another reading of the same bytes. Child cursors handed out by the getters are
// windows inside the parent, so nothing read through a child can pass the parent's end.
// Leftover bytes are the caller's to check: empty() is the "must end exactly here" test.
#pragma once

#include "common/textchars.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

struct bytecursor {
    const uint8_t *data = nullptr;
    size_t len = 0;

    constexpr bytecursor() = default;
    constexpr bytecursor(const uint8_t *d, size_t n) : data(d), len(n) {}
    bytecursor(const char *d, size_t n) : data(reinterpret_cast<const uint8_t *>(d)), len(n) {}
    explicit bytecursor(std::string_view text) : bytecursor(text.data(), text.size()) {}

    bool empty() const { return len == 0; }
    size_t size() const { return len; }
    const char *chars() const { return reinterpret_cast<const char *>(data); }
    std::string_view text() const { return {chars(), len}; }

    // Offset of this cursor's first byte from base (for recording positions).
    size_t offset(const uint8_t *base) const { return static_cast<size_t>(data - base); }
    size_t offset(const char *base) const { return static_cast<size_t>(chars() - base); }

    // ---- fixed-size reads; fail when fewer bytes are left -------------------------------

    [[nodiscard]] bool u8(uint8_t &out) { return bigendian(1, out); }
    [[nodiscard]] bool u16(uint16_t &out) { return bigendian(2, out); }
    [[nodiscard]] bool u24(uint32_t &out) { return bigendian(3, out); }
    [[nodiscard]] bool u32(uint32_t &out) { return bigendian(4, out); }

    // The next byte without moving; false when none is left.
    [[nodiscard]] bool peek(uint8_t &out) const
    {
        if (len == 0)
            return false;
        out = data[0];
        return true;
    }

    [[nodiscard]] bool skip(size_t n)
    {
        if (n > len)
            return false;
        data += n;
        len -= n;
        return true;
    }

    // The next n bytes as a child cursor.
    [[nodiscard]] bool bytes(size_t n, bytecursor &child)
    {
        if (n > len)
            return false;
        child = {data, n};
        data += n;
        len -= n;
        return true;
    }

    // Copies the next n bytes to out (n bytes of caller storage).
    [[nodiscard]] bool copy(void *out, size_t n)
    {
        if (n > len)
            return false;
        std::memcpy(out, data, n);
        return skip(n);
    }

    // ---- length-prefixed children: a big-endian length of 1, 2 or 3 bytes, then that many
    // bytes as the child. Fails (nothing consumed) when the prefix or the body is cut short.

    [[nodiscard]] bool u8prefixed(bytecursor &child) { return prefixed(1, child); }
    [[nodiscard]] bool u16prefixed(bytecursor &child) { return prefixed(2, child); }
    [[nodiscard]] bool u24prefixed(bytecursor &child) { return prefixed(3, child); }

    // ---- text ---------------------------------------------------------------------------

    bool startswith(std::string_view lit) const { return lit.size() <= len && text().substr(0, lit.size()) == lit; }
    bool startswithnocase(std::string_view lit) const
    {
        return lit.size() <= len && equalnocase(text().substr(0, lit.size()), lit);
    }
    bool equals(std::string_view lit) const { return text() == lit; }
    bool equalsnocase(std::string_view lit) const { return equalnocase(text(), lit); }

    // Consumes lit when the cursor starts with it (byte for byte, or ASCII case folded).
    [[nodiscard]] bool literal(std::string_view lit) { return startswith(lit) && skip(lit.size()); }
    [[nodiscard]] bool literalnocase(std::string_view lit) { return startswithnocase(lit) && skip(lit.size()); }

    // Offset of the first occurrence of delim (a byte or a sequence) at or after from, or
    // npos. Never moves.
    size_t find(char delim, size_t from = 0) const { return text().find(delim, from); }
    size_t find(std::string_view delim, size_t from = 0) const { return text().find(delim, from); }
    static constexpr size_t npos = std::string_view::npos;

    // The bytes before the first delim as before; the cursor moves onto the delimiter
    // (upto) or past it (until). Fails when delim does not occur.
    [[nodiscard]] bool upto(char delim, bytecursor &before) { return cut(find(delim), 0, before); }
    [[nodiscard]] bool until(char delim, bytecursor &before) { return cut(find(delim), 1, before); }
    [[nodiscard]] bool until(std::string_view delim, bytecursor &before)
    {
        return cut(find(delim), delim.size(), before);
    }

    // The bytes up to the first delim, or all that is left when there is none; the delimiter
    // is consumed when present. Always succeeds, which suits separated lists whose last item
    // has no separator ("a=1&b=2").
    [[nodiscard]] bytecursor field(char delim)
    {
        bytecursor before;
        if (!until(delim, before) && !bytes(len, before))
            return {};
        return before;
    }

    // The longest prefix whose bytes all satisfy pred (possibly empty).
    template <class P> [[nodiscard]] bytecursor takewhile(P pred)
    {
        size_t n = 0;
        while (n < len && pred(data[n]))
            ++n;
        bytecursor out{data, n};
        data += n;
        len -= n;
        return out;
    }

    // Skips spaces and horizontal tabs; returns how many.
    size_t skipblanks() { return takewhile([](uint8_t c) { return blankchar(static_cast<char>(c)); }).len; }

    // This window without the spaces and horizontal tabs at either end. Never moves.
    [[nodiscard]] bytecursor trimmed() const
    {
        bytecursor out = *this;
        out.skipblanks();
        while (out.len > 0 && blankchar(static_cast<char>(out.data[out.len - 1])))
            --out.len;
        return out;
    }

    // Whether the window holds at least one byte and every byte satisfies pred.
    template <class P> bool allof(P pred) const
    {
        bytecursor probe = *this;
        return !empty() && probe.takewhile(pred).len == len;
    }

    // ---- numbers: one or more digits, all of them read; fails (nothing consumed) when there
    // is no digit or the value would pass max. Leading zeros are allowed and cost nothing.

    [[nodiscard]] bool decimal(uint64_t &out, uint64_t max = UINT64_MAX) { return number(10, out, max); }
    [[nodiscard]] bool hexadecimal(uint64_t &out, uint64_t max = UINT64_MAX) { return number(16, out, max); }

private:
    template <class T> bool bigendian(size_t n, T &out)
    {
        if (n > len)
            return false;
        T v = 0;
        for (size_t i = 0; i < n; ++i)
            v = static_cast<T>((v << 8) | data[i]);
        out = v;
        data += n;
        len -= n;
        return true;
    }

    bool prefixed(size_t n, bytecursor &child)
    {
        bytecursor probe = *this;
        uint32_t length = 0;
        if (!probe.bigendian(n, length) || !probe.bytes(length, child))
            return false;
        *this = probe;
        return true;
    }

    bool cut(size_t at, size_t delimlen, bytecursor &before)
    {
        if (at == npos)
            return false;
        before = {data, at};
        data += at + delimlen;
        len -= at + delimlen;
        return true;
    }

    static int digitvalue(unsigned base, uint8_t c)
    {
        if (base == 10)
            return decimaldigit(static_cast<char>(c)) ? c - '0' : -1;
        return hexdigit(static_cast<char>(c));
    }

    bool number(unsigned base, uint64_t &out, uint64_t max)
    {
        uint64_t v = 0;
        size_t n = 0;
        for (int d; n < len && (d = digitvalue(base, data[n])) >= 0; ++n) {
            const auto digit = static_cast<uint64_t>(d);
            if (digit > max || v > (max - digit) / base)
                return false;
            v = v * base + digit;
        }
        if (n == 0)
            return false;
        out = v;
        data += n;
        len -= n;
        return true;
    }
};
