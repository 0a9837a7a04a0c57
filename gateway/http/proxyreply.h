// The HTTPS proxy's answer to CONNECT, judged before the tunnel is used: only a complete
// reply head whose status is 200 opens it.
#pragma once

#include <cstddef>

enum class proxyverdict { WAIT, ACCEPTED, REFUSED };

// The proxy's reply to CONNECT at the front of data[0, len), of a buffer that holds at most
// capacity bytes. proxyverdict::ACCEPTED once a complete head ("\r\n\r\n") is in whose status line
// begins "HTTP/1.0 200" or "HTTP/1.1 200"; proxyverdict::REFUSED for a complete head with any other
// status, for bytes that cannot begin an HTTP reply, or for a head that would never fit the
// buffer; proxyverdict::WAIT otherwise.
proxyverdict proxyreply(const char *data, size_t len, size_t capacity);

// Whether the bytes the proxy has sent so far, data[0, len), already rule out an accepting
// reply: some bytes are in and they do not begin (as far as they go) with "HTTP/1.0 200" or
// "HTTP/1.1 200". Judges what came before the connection broke.
bool proxyrefused(const char *data, size_t len);
