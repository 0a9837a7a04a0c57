/*
 * Makes RSA keys and X.509 certificates in memory and turns them into PEM text. Keys are cached
 * and shared, while each makecert call returns a new certificate that the caller owns. The issuer
 * and the signing key are separate inputs, so a certificate can name one authority and be signed
 * by another.
 */
#include "tests/unit/softtoken/tls/testpki.h"

#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509v3.h>

// The index must be 0 to 3. The cache keeps the key, so callers must not free it.
EVP_PKEY *testkey(int which)
{
    static EVP_PKEY *keys[4] = {};
    // Key 3 is deliberately weak.
    if (keys[which] == nullptr)
        keys[which] = EVP_RSA_gen(which == 3 ? 1024 : 2048);
    return keys[which];
}

namespace {

void addext(X509 *cert, X509 *issuer, int nid, const char *value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION *ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    X509_add_ext(cert, ext, -1);
    // X509_add_ext stores a copy, so this one still has to be freed.
    X509_EXTENSION_free(ext);
}

} // namespace

X509 *makecert(const certplan &plan, EVP_PKEY *key, X509 *issuer, EVP_PKEY *signer)
{
    static long serial = 1;
    X509 *cert = X509_new();
    // The encoded value 2 means X.509 version 3, which extensions need.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), serial++);
    X509_gmtime_adj(X509_getm_notBefore(cert), plan.notbefore);
    X509_gmtime_adj(X509_getm_notAfter(cert), plan.notafter);
    X509_set_pubkey(cert, key);
    X509_NAME *name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char *>(plan.commonname.c_str()), -1, -1, 0);
    // Only the name comes from the issuer; nothing here checks that signer is its key.
    X509_set_issuer_name(cert, issuer ? X509_get_subject_name(issuer) : name);
    X509 *iss = issuer ? issuer : cert;
    if (plan.ca) {
        addext(cert, iss, NID_basic_constraints, "critical,CA:TRUE");
        addext(cert, iss, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        addext(cert, iss, NID_basic_constraints, "CA:FALSE");
    }
    if (!plan.dnsname.empty())
        addext(cert, iss, NID_subject_alt_name, ("DNS:" + plan.dnsname).c_str());
    // Signing comes last because the signature covers all the fields set above.
    X509_sign(cert, signer, EVP_sha256());
    return cert;
}

std::string certpem(X509 *cert)
{
    BIO *out = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(out, cert);
    char *data = nullptr;
    long n = BIO_get_mem_data(out, &data);
    // The data pointer refers to the BIO's own memory, so the text is copied before the BIO is
    // freed.
    std::string pem(data, static_cast<size_t>(n));
    BIO_free(out);
    return pem;
}

std::string keypem(EVP_PKEY *key)
{
    BIO *out = BIO_new(BIO_s_mem());
    PEM_write_bio_PrivateKey(out, key, nullptr, nullptr, 0, nullptr, nullptr);
    char *data = nullptr;
    long n = BIO_get_mem_data(out, &data);
    std::string pem(data, static_cast<size_t>(n));
    BIO_free(out);
    return pem;
}
