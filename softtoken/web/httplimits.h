// The sizes the token's web service takes from a request. The request framing, the chunk
// decoder (whose trailer section may be no longer than a head) and the service's buffer all
// hold requests to them, so they sit below all three rather than in any one of them.
#pragma once

#include <cstddef>

// The longest head and the longest body the token takes; a certificate of 8192 bytes,
// percent-encoded, is under 25 000 bytes. A chunked body's trailer section counts as a head.
inline constexpr size_t HTTP_HEAD_MAX = 8192;
inline constexpr size_t HTTP_BODY_MAX = 65536;
