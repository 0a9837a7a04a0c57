// Parsing of one command frame as the card receives it from the reader, and the building
// of its reply: data followed by two status bytes, the last of which is the result code.
#pragma once

#include "common/tokenproto.h"

#include <cstddef>
#include <cstdint>

// Why a frame was refused; each maps to the status word a card would answer with.
enum class frameerror : uint8_t {
    none,
    tooshort,   // fewer than the 8 header bytes
    badclass,   // byte 0 is not the token's class
    badparams,  // bytes 2-3 are not zero
    badlength,  // the length field disagrees with the bytes that came
    toolong,    // more data than any command carries
};

struct tokencommand {
    uint8_t ins = 0;
    uint16_t replywanted = 0;
    const uint8_t *data = nullptr; // points into the caller's frame
    size_t datalen = 0;
};

// Splits frame[0..len) into a command. On success returns frameerror::none and fills cmd;
// otherwise cmd is left untouched. The data pointer borrows the caller's buffer.
[[nodiscard]] frameerror parsecommand(const uint8_t *frame, size_t len, tokencommand &cmd);

// Result codes the card answers outside any instruction's own set.
enum : uint8_t {
    RESULT_OK = 0,
    RESULT_FRAME_REFUSED = 0xF0,   // malformed frame
    RESULT_UNKNOWN_INS = 0xF1,     // instruction the card does not know
    RESULT_UPDATE_MODE = 0xF2,     // the card is in firmware-update mode
    RESULT_BAD_DATA = 0xF3,        // data of the wrong size or form for the instruction
    RESULT_NOT_AVAILABLE = 0xF4,   // instruction known but not served by this card
};

// First status byte for each refusal, as ISO 7816-4 names them (wrong length 0x67,
// class not supported 0x6E, wrong parameters 0x6B); 0x90 for a normal reply.
uint8_t statusbyte(frameerror e);

// A reply under construction in a caller-owned buffer of TOKEN_REPLY_MAX bytes. The data
// part holds at most TOKEN_REPLY_MAX - 2 bytes; append fails (and stays failed) past it.
class replywriter {
public:
    replywriter(uint8_t *buf, size_t cap) : out(buf), capacity(cap < 2 ? 0 : cap - 2) {}
    [[nodiscard]] bool append(const void *data, size_t len);
    [[nodiscard]] bool append(uint8_t byte) { return append(&byte, 1); }
    size_t size() const { return used; }
    bool failed() const { return overflow; }
    size_t room() const { return capacity - used; }
    uint8_t *data() { return out; }
    void clear() { used = 0; overflow = false; }
    // Counts n bytes a callee wrote directly at data() + size(); false past the room.
    [[nodiscard]] bool commit(size_t n)
    {
        if (overflow || n > capacity - used)
            return !(overflow = true);
        used += n;
        return true;
    }
    // Adds the status bytes; returns the whole reply length.
    size_t finish(uint8_t sw1, uint8_t result);

private:
    uint8_t *out;
    size_t capacity;
    size_t used = 0;
    bool overflow = false;
};
