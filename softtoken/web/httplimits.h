// The sizes the token's web service takes from a request, shared by the framing of whole
// requests, the chunked-body decoder and the streamed upload: each of them refuses what
// passes these, and none of them needs the others to know the numbers.
#pragma once

#include <cstddef>

// The longest head and the longest body the token takes; a certificate of 8192 bytes,
// percent-encoded, is under 25 000 bytes. A chunked body's trailer section counts as a head.
inline constexpr size_t HTTP_HEAD_MAX = 8192;
inline constexpr size_t HTTP_BODY_MAX = 65536;
