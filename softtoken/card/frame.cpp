/*
 * Checks and splits incoming command frames, and builds replies in a buffer of fixed size.
 * parsecommand() fills cmd only after every check has passed, and its error becomes a status byte
 * through statusbyte().
 */
#include "softtoken/card/frame.h"

#include "common/bytecursor.h"

#include <cstring>

frameerror parsecommand(const uint8_t *frame, size_t len, tokencommand &cmd)
{
    bytecursor c(frame, frame == nullptr ? 0 : len);
    uint8_t cls = 0, ins = 0, p1 = 0, p2 = 0, lenlow = 0, lenhigh = 0, wantlow = 0, wanthigh = 0;
    // The header's two 16-bit fields are little-endian, so they are read byte by byte.
    if (!c.u8(cls) || !c.u8(ins) || !c.u8(p1) || !c.u8(p2) || !c.u8(lenlow) || !c.u8(lenhigh) || !c.u8(wantlow) ||
        !c.u8(wanthigh))
        return frameerror::tooshort;
    if (cls != TOKEN_CLASS)
        return frameerror::badclass;
    if (p1 != 0 || p2 != 0)
        return frameerror::badparams;
    // Low byte first: 0x2C and 0x01 give 44 + 256 = 300.
    const size_t datalen = static_cast<size_t>(lenlow) | static_cast<size_t>(lenhigh) << 8;
    if (datalen > TOKEN_DATA_MAX)
        return frameerror::toolong;
    // The match must be exact: surplus bytes are refused just as missing ones are.
    if (datalen != c.len)
        return frameerror::badlength;
    cmd.ins = ins;
    cmd.replywanted = static_cast<uint16_t>(wantlow | wanthigh << 8);
    // Points into the caller's frame, which must stay in place while cmd is used.
    cmd.data = c.empty() ? nullptr : c.data;
    cmd.datalen = datalen;
    return frameerror::none;
}

uint8_t statusbyte(frameerror e)
{
    switch (e) {
    case frameerror::none:
        return 0x90;
    case frameerror::badclass:
        return 0x6E;
    case frameerror::badparams:
        return 0x6B;
    case frameerror::tooshort:
    case frameerror::badlength:
    case frameerror::toolong:
        break;
    }
    return 0x67;
}

bool replywriter::append(const void *data, size_t len)
{
    // An append that does not fit writes nothing and makes later ones fail too, so no reply has a
    // gap. Comparing with the room left avoids overflow in used + len.
    if (overflow || len > capacity - used) {
        overflow = true;
        return false;
    }
    if (len > 0)
        std::memcpy(out + used, data, len);
    used += len;
    return true;
}

size_t replywriter::finish(uint8_t sw1, uint8_t result)
{
    // The two status bytes always fit: capacity was set two bytes short of the buffer.
    out[used] = sw1;
    out[used + 1] = result;
    return used + 2;
}
