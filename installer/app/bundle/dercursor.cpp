#include "installer/app/bundle/dercursor.h"

bool derlength(dercursor &c, size_t &length)
{
    if (c.len == 0)
        return false;
    uint8_t first = c.data[0];
    size_t used = 1;
    size_t value = 0;
    if (first < 0x80) {
        value = first;
    } else {
        size_t count = first & 0x7F;
        if (count == 0 || count > 4 || c.len < 1 + count)
            return false;
        for (size_t k = 0; k < count; ++k)
            value = (value << 8) | c.data[1 + k];
        used += count;
    }
    if (value > c.len - used)
        return false;
    c.data += used;
    c.len -= used;
    length = value;
    return true;
}

bool dercursor::peek(uint8_t tag) const
{
    return len > 0 && data[0] == tag;
}

bool dercursor::element(uint8_t tag, dercursor &body)
{
    if (!peek(tag))
        return false;
    dercursor rest{data + 1, len - 1};
    size_t length = 0;
    if (!derlength(rest, length))
        return false;
    body = {rest.data, length};
    data = rest.data + length;
    len = rest.len - length;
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
    if (!probe.element(0x02, body) || body.len == 0 || body.len > 4 || body.data[0] >= 0x80)
        return false;
    uint32_t v = 0;
    for (size_t k = 0; k < body.len; ++k)
        v = (v << 8) | body.data[k];
    value = v;
    *this = probe;
    return true;
}
