// The checks on what a remote server or proxy sends before the token sees it: the TLS
// record head and the proxy's answer to CONNECT. Both must stay inside the bytes given and
// agree with themselves.
#include "gateway/http/proxyreply.h"
#include "gateway/token/sslrecord.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    int n = recordlength(data, size);
    if (n > static_cast<int>(size) || (n > 0 && n < RECORD_HEADER) || n > RECORD_HEADER + RECORD_BODY_MAX)
        std::abort();
    // A record found whole stays whole when more bytes follow it.
    if (n > 0 && size > 0 && recordlength(data, static_cast<size_t>(n)) != n)
        std::abort();
    proxyverdict p = proxyreply(reinterpret_cast<const char *>(data), size, size + 1);
    if (p != proxyverdict::WAIT && p != proxyverdict::ACCEPTED && p != proxyverdict::REFUSED)
        std::abort();
    // A full buffer never waits: there is no more room for the head to complete.
    if (size > 0 && proxyreply(reinterpret_cast<const char *>(data), size, size) == proxyverdict::WAIT)
        std::abort();
    return 0;
}
