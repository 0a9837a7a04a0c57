// The token's command protocol: one command frame, one reply that ends in two status bytes
// of which the last is the result code. Shared by the gateway and the software token.
#pragma once

#include <cstddef>
#include <cstdint>

enum : uint8_t {
    INS_PING = 0x11,
    INS_TLS_CLOSE = 0x13,
    INS_TLS_HANDSHAKE = 0x15,
    INS_TLS_DECRYPT = 0x16,
    INS_TLS_ENCRYPT = 0x17,
    INS_TLS_OPEN = 0x18,
    INS_TLS_RENEGOTIATE = 0x19,
    INS_LOCAL_HTTP = 0x31,
    INS_FIRMWARE_UPDATE = 0x51,
    INS_GET_GATE_SETTINGS = 0x7B,
    INS_SET_SETTINGS = 0x7D,
    INS_GET_AUX_SETTINGS = 0x81,
};

enum : uint8_t {
    ST_GATE_HOST = 1,
    ST_LOCAL_ADDRESS = 2,
    ST_PROXY = 3,
};

// Command: 0xDE, instruction, 0, 0, data length (LE16), most reply bytes wanted (LE16), data.
inline constexpr uint8_t TOKEN_CLASS = 0xDE;
inline constexpr size_t TOKEN_HEADER = 8;
// The largest data any caller builds: a 16901-byte TLS record and a channel id.
inline constexpr size_t TOKEN_DATA_MAX = 16902;
inline constexpr size_t TOKEN_COMMAND_MAX = TOKEN_HEADER + TOKEN_DATA_MAX;
// A reply, status bytes included.
inline constexpr size_t TOKEN_REPLY_MAX = 16896;
// Result 255 stands for every transport failure.
inline constexpr uint8_t TOKEN_TRANSPORT_FAILURE = 255;
// A settings block is at most this long.
inline constexpr size_t SETTINGS_BLOCK_MAX = 200;
// The reader is the first whose name begins with these 16 characters (case-sensitive).
inline constexpr char TOKEN_READER_PREFIX[] = "Corvalent KARVEX";
inline constexpr size_t TOKEN_READER_PREFIX_LEN = 16;

// Writes the 8-byte header of a command into out.
inline void tokencommandheader(uint8_t *out, uint8_t ins, uint16_t datalen, uint16_t replywanted)
{
    out[0] = TOKEN_CLASS;
    out[1] = ins;
    out[2] = 0;
    out[3] = 0;
    out[4] = static_cast<uint8_t>(datalen & 0xFF);
    out[5] = static_cast<uint8_t>(datalen >> 8);
    out[6] = static_cast<uint8_t>(replywanted & 0xFF);
    out[7] = static_cast<uint8_t>(replywanted >> 8);
}
