// The TLS client settings every channel of the token shares: protocol, cipher suites, the
// token's client certificate and key, and the certificates it trusts.
#pragma once

#include "softtoken/tls/tlsidentity.h"

#include <openssl/ssl.h>
#include <string>

// A new client context for identity, never null unless OpenSSL itself fails.
// clientusable is false when the client certificate or key is missing, unreadable or the
// two do not match; the handshake then reports it instead of going on without them.
SSL_CTX *maketlscontext(const tlsidentity &identity, bool &clientusable);

// A text that changes whenever the context made from identity would differ.
std::string tlscontextkey(const tlsidentity &identity);
