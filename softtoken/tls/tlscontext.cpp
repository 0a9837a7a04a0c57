#include "softtoken/tls/tlscontext.h"

#include <memory>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace {

// The gate speaks TLS 1.0 only: its records must carry version 3.1 (or 3.0), which rules out
// TLS 1.2. Within that, only AES with SHA-1 MACs, forward-secret suites first; no RC4, no
// 3DES, no export or anonymous suites. OpenSSL 3 refuses the MD5/SHA-1 handshake signatures
// of TLS 1.0 above security level 0, so the level is lowered for this context only.
constexpr char CIPHERS[] = "ECDHE-ECDSA-AES128-SHA:ECDHE-RSA-AES128-SHA:ECDHE-ECDSA-AES256-SHA:"
                           "ECDHE-RSA-AES256-SHA:AES128-SHA:AES256-SHA:@SECLEVEL=0";

// Security level 0 would also let weak keys and digests through in certificates, where
// nothing about the protocol version requires them: the server's chain is held to what
// level 2 demands (112-bit keys and signatures), the root's self-signature aside.
constexpr int CHAIN_SECURITY_BITS = 112;

int strongchain(int ok, X509_STORE_CTX *store)
{
    if (!ok)
        return 0;
    X509 *cert = X509_STORE_CTX_get_current_cert(store);
    int depth = X509_STORE_CTX_get_error_depth(store);
    EVP_PKEY *key = cert ? X509_get0_pubkey(cert) : nullptr;
    if (key == nullptr || EVP_PKEY_get_security_bits(key) < CHAIN_SECURITY_BITS) {
        X509_STORE_CTX_set_error(store, depth == 0 ? X509_V_ERR_EE_KEY_TOO_SMALL : X509_V_ERR_CA_KEY_TOO_SMALL);
        return 0;
    }
    int secbits = 0;
    bool selfsigned = X509_check_issued(cert, cert) == X509_V_OK;
    if (!selfsigned && (X509_get_signature_info(cert, nullptr, nullptr, &secbits, nullptr) != 1 ||
                        secbits < CHAIN_SECURITY_BITS)) {
        X509_STORE_CTX_set_error(store, X509_V_ERR_CA_MD_TOO_WEAK);
        return 0;
    }
    return 1;
}

using biohold = std::unique_ptr<BIO, decltype(&BIO_free)>;

biohold membio(const std::string &pem)
{
    return biohold(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), &BIO_free);
}

// Every certificate in a PEM text goes into the store (a text may hold a whole chain).
void addtrusted(X509_STORE *store, const std::string &pem)
{
    biohold in = membio(pem);
    while (X509 *cert = PEM_read_bio_X509(in.get(), nullptr, nullptr, nullptr)) {
        X509_STORE_add_cert(store, cert);
        X509_free(cert);
    }
    ERR_clear_error(); // the end of the text reads as an error
}

bool useclient(SSL_CTX *ctx, const tlsidentity &identity)
{
    if (identity.clientcertpem.empty() || identity.clientkeypem.empty())
        return false;
    biohold certin = membio(identity.clientcertpem);
    X509 *cert = PEM_read_bio_X509(certin.get(), nullptr, nullptr, nullptr);
    if (cert == nullptr)
        return false;
    bool ok = SSL_CTX_use_certificate(ctx, cert) == 1;
    X509_free(cert);
    // Certificates after the first are the chain up to the root.
    while (ok) {
        X509 *extra = PEM_read_bio_X509(certin.get(), nullptr, nullptr, nullptr);
        if (extra == nullptr)
            break;
        ok = SSL_CTX_add0_chain_cert(ctx, extra) == 1;
        if (!ok)
            X509_free(extra);
    }
    biohold keyin = membio(identity.clientkeypem);
    EVP_PKEY *key = PEM_read_bio_PrivateKey(keyin.get(), nullptr, nullptr, nullptr);
    ok = ok && key != nullptr && SSL_CTX_use_PrivateKey(ctx, key) == 1 && SSL_CTX_check_private_key(ctx) == 1;
    EVP_PKEY_free(key);
    return ok;
}

} // namespace

SSL_CTX *maketlscontext(const tlsidentity &identity, bool &clientusable)
{
    SSL_CTX *ctx = SSL_CTX_new(TLS_client_method());
    if (ctx == nullptr)
        return nullptr;
    SSL_CTX_set_min_proto_version(ctx, TLS1_VERSION);
    SSL_CTX_set_max_proto_version(ctx, TLS1_VERSION);
    SSL_CTX_set_cipher_list(ctx, CIPHERS);
    SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_OFF);
    SSL_CTX_set_options(ctx, SSL_OP_NO_TICKET | SSL_OP_NO_COMPRESSION);
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, strongchain);
    X509_STORE *store = SSL_CTX_get_cert_store(ctx);
    for (const std::string &pem : identity.trustedpem)
        addtrusted(store, pem);
    clientusable = useclient(ctx, identity);
    ERR_clear_error();
    return ctx;
}

std::string tlscontextkey(const tlsidentity &identity)
{
    std::string key = identity.clientcertpem;
    key += '\0';
    key += identity.clientkeypem;
    for (const std::string &pem : identity.trustedpem) {
        key += '\0';
        key += pem;
    }
    return key;
}
