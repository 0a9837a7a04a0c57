// Checks on bytes received from a remote server before anything is handed to the token:
// the head of a TLS record, and the HTTPS proxy's answer to CONNECT.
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

enum { PROXY_WAIT = 0, PROXY_ACCEPTED = 1, PROXY_REFUSED = -1 };

// The proxy's reply to CONNECT at the front of data[0, len), of a buffer that holds at most
// capacity bytes. PROXY_ACCEPTED once a complete head ("\r\n\r\n") is in whose status line
// begins "HTTP/1.0 200" or "HTTP/1.1 200"; PROXY_REFUSED for a complete head with any other
// status, for bytes that cannot begin an HTTP reply, or for a head that would never fit the
// buffer; PROXY_WAIT otherwise.
int proxyreply(const char *data, size_t len, size_t capacity);

// Whether the bytes the proxy has sent so far, data[0, len), already rule out an accepting
// reply: some bytes are in and they do not begin (as far as they go) with "HTTP/1.0 200" or
// "HTTP/1.1 200". Judges what came before the connection broke.
bool proxyrefused(const char *data, size_t len);
