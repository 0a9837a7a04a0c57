/*
 * Checks a command frame's header and length, and assembles replies in a fixed buffer. A writer
 * takes its data through append and ends with finish, which adds the status bytes.
 */
#include "softtoken/frame.h"

#include <cstring>

frameerror parsecommand(const uint8_t *frame, size_t len, tokencommand &cmd)
{
    if (frame == nullptr || len < TOKEN_HEADER)
        return frameerror::tooshort;
    if (frame[0] != TOKEN_CLASS)
        return frameerror::badclass;
    if (frame[2] != 0 || frame[3] != 0)
        return frameerror::badparams;
    // The length is little-endian: bytes 10 01 give 0x10 | 0x01 << 8 = 272, and exactly that many
    // bytes must follow the header.
    size_t datalen = static_cast<size_t>(frame[4]) | static_cast<size_t>(frame[5]) << 8;
    if (datalen > TOKEN_DATA_MAX)
        return frameerror::toolong;
    if (TOKEN_HEADER + datalen != len)
        return frameerror::badlength;
    cmd.ins = frame[1];
    cmd.replywanted = static_cast<uint16_t>(frame[6] | frame[7] << 8);
    cmd.data = len > TOKEN_HEADER ? frame + TOKEN_HEADER : nullptr;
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
    // used never exceeds capacity, so the subtraction cannot wrap, whereas used + len could.
    if (overflow || len > capacity - used) {
        overflow = true;
        return false;
    }
    // memcpy must not be given a null pointer, even for zero bytes.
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
