// The gateway's own HTML pages for a secure channel that cannot deliver the server's reply.
// Each names the failure by a four-digit code and a Russian sentence, in Windows-1251 bytes,
// and travels as an ordinary 200 reply so that the browser shows it in place of the page it
// asked for. The 22 replies (header and page) are built once, on first use.
#pragma once

#include <cstddef>

// Page codes, the four-digit code as a number (PAGE_0010 is shown as "0010").
enum {
    PAGE_0010 = 10, PAGE_0020 = 20, PAGE_0030 = 30, PAGE_0040 = 40, PAGE_0050 = 50,
    PAGE_0060 = 60, PAGE_0070 = 70, PAGE_0080 = 80, PAGE_0090 = 90, PAGE_0100 = 100,
    PAGE_0110 = 110, PAGE_0120 = 120, PAGE_0130 = 130, PAGE_0140 = 140, PAGE_0150 = 150,
    PAGE_0160 = 160, PAGE_0170 = 170, PAGE_0180 = 180, PAGE_0200 = 200, PAGE_0210 = 210,
    PAGE_0230 = 230, PAGE_0240 = 240,
};

inline constexpr int PAGE_COUNT = 22;

// Largest whole reply (header and page) of the catalogue; any buffer of this size holds
// every reply.
inline constexpr std::size_t PAGE_REPLY_MAX = 1024;

// Writes the whole reply for page (header, then the page bytes, no terminator) to buffer
// and returns its length. Returns 0 and writes nothing when page is not in the catalogue or
// the reply does not fit capacity.
int makepagereply(char *buffer, std::size_t capacity, int page);

// The page a handshake result of the token selects, or 0 when that result serves none
// (the record is consumed and the handshake goes on).
int handshakepage(int result);

// The page alone (no reply header) and its length, for tests and checks; null for an
// unknown code.
const char *pagebytes(int page, std::size_t &length);
