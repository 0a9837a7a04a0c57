#include "installer/app/bundle/dercursor.h"

bool derlength(bytecursor &c, size_t &length)
{
    bytecursor probe = c;
    uint8_t first = 0;
    if (!probe.u8(first))
        return false;
    uint32_t value = first;
    if (first >= 0x80) {
        const size_t count = first & 0x7F;
        if (count == 0 || count > 4)
            return false;
        value = 0;
        for (size_t k = 0; k < count; ++k) {
            uint8_t b = 0;
            if (!probe.u8(b))
                return false;
            value = (value << 8) | b;
        }
        // A value the short form could hold, or a leading zero byte, has a shorter encoding.
        if (value < 0x80 || (value >> (8 * (count - 1))) == 0)
            return false;
    }
    if (value > probe.len)
        return false;
    c = probe;
    length = value;
    return true;
}

bool dercursor::peek(uint8_t tag) const
{
    uint8_t first = 0;
    return bytecursor::peek(first) && first == tag;
}

bool dercursor::element(uint8_t tag, dercursor &body)
{
    bytecursor probe = *this;
    uint8_t got = 0;
    size_t length = 0;
    bytecursor content;
    if (!probe.u8(got) || got != tag || !derlength(probe, length) || !probe.bytes(length, content))
        return false;
    body = dercursor(content);
    static_cast<bytecursor &>(*this) = probe;
    return true;
}

bool dercursor::fillingelement(uint8_t tag, dercursor &body)
{
    dercursor probe = *this;
    if (!probe.element(tag, body) || !probe.empty())
        return false;
    *this = probe;
    return true;
}

bool dercursor::smallint(uint32_t &value)
{
    dercursor probe = *this;
    dercursor body;
    if (!probe.element(DER_INTEGER, body) || body.len == 0 || body.len > 4 || body.data[0] >= 0x80)
        return false;
    uint32_t v = 0;
    for (uint8_t b = 0; body.u8(b);)
        v = (v << 8) | b;
    value = v;
    *this = probe;
    return true;
}
