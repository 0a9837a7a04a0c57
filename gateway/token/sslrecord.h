// The check on bytes received from a remote server before anything is handed to the token:
// the head of a TLS record.
#pragma once

#include <cstddef>

// The longest record body accepted: 2^14 plaintext plus the most a TLS 1.0 cipher adds
// (RFC 2246 6.2.3 allows 2048; the token's records stay within 512 of it).
inline constexpr int RECORD_BODY_MAX = 16896;
inline constexpr int RECORD_HEADER = 5;

// The record at the front of data[0, len): its whole length (header included) when it is
// complete, 0 while more bytes are needed, -1 when the head cannot be a record of SSL 3.0 or
// TLS 1.0 (content type outside 20-23, version other than 3.0 or 3.1, body longer than
// RECORD_BODY_MAX). Reads at most the first five bytes.
int recordlength(const unsigned char *data, size_t len);
