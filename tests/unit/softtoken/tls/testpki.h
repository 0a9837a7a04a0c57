// A throw-away PKI made in memory for the TLS tests: a root, server certificates that are
// good, expired, misnamed, badly signed or issued by a stranger, and a client certificate.
#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>
#include <string>

struct certplan {
    std::string commonname;
    std::string dnsname;        // subjectAltName, empty for none
    long notbefore = -3600;     // seconds from now
    long notafter = 86400;
    bool ca = false;
};

// RSA keys, made once per process (key generation is the slow part).
EVP_PKEY *testkey(int which);

// A certificate for key, signed by signer (itself when issuer is null).
X509 *makecert(const certplan &plan, EVP_PKEY *key, X509 *issuer, EVP_PKEY *signer);

std::string certpem(X509 *cert);
std::string keypem(EVP_PKEY *key);
