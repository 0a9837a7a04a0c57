// A certificate as the token stores and serves it: PEM text or DER bytes.
#pragma once

#include <openssl/bio.h>
#include <openssl/x509.h>
#include <string>

// What a memory BIO holds, empty when nothing.
std::string biotext(BIO *b);
// The certificate in PEM, empty on failure.
std::string certpem(X509 *x);
// The certificate's DER, empty on failure.
std::string certder(X509 *x);
