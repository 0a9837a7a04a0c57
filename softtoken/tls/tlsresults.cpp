#include "softtoken/tls/tlsresults.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

namespace {

struct coderow {
    long from;
    uint8_t to;
};

uint8_t lookup(const coderow *rows, size_t n, long from, uint8_t otherwise)
{
    for (size_t i = 0; i < n; ++i)
        if (rows[i].from == from)
            return rows[i].to;
    return otherwise;
}

// Alerts a server sends about the client's certificate (RFC 5246 7.2.2) name the page the
// user sees; everything not listed is a protocol failure.
const coderow ALERTS[] = {
    {SSL3_AD_BAD_RECORD_MAC, TLSR_BAD_MAC},
    {TLS1_AD_DECRYPTION_FAILED, TLSR_BAD_MAC},
    {SSL3_AD_NO_CERTIFICATE, TLSR_CLIENT_CERT_MISSING},
    {TLS13_AD_CERTIFICATE_REQUIRED, TLSR_CLIENT_CERT_MISSING},
    {SSL3_AD_UNSUPPORTED_CERTIFICATE, TLSR_CLIENT_CONTAINER},
    {SSL3_AD_BAD_CERTIFICATE, TLSR_CLIENT_CORRUPT},
    {SSL3_AD_CERTIFICATE_EXPIRED, TLSR_CLIENT_EXPIRED},
    {SSL3_AD_CERTIFICATE_REVOKED, TLSR_CLIENT_REVOKED},
    {SSL3_AD_CERTIFICATE_UNKNOWN, TLSR_CLIENT_UNVERIFIED},
    {TLS1_AD_UNKNOWN_CA, TLSR_CLIENT_UNVERIFIED},
    {TLS1_AD_ACCESS_DENIED, TLSR_CLIENT_UNVERIFIED},
    {TLS1_AD_DECRYPT_ERROR, TLSR_CLIENT_UNVERIFIED},
    {TLS1_AD_UNRECOGNIZED_NAME, TLSR_UNKNOWN_NAME},
};

const coderow VERIFY[] = {
    {X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT, TLSR_SERVER_UNTRUSTED},
    {X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY, TLSR_SERVER_UNTRUSTED},
    {X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE, TLSR_SERVER_UNTRUSTED},
    {X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT, TLSR_SERVER_UNTRUSTED},
    {X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN, TLSR_SERVER_UNTRUSTED},
    {X509_V_ERR_CERT_UNTRUSTED, TLSR_SERVER_UNTRUSTED},
    {X509_V_ERR_CERT_SIGNATURE_FAILURE, TLSR_SERVER_SIGNATURE},
    {X509_V_ERR_UNABLE_TO_DECRYPT_CERT_SIGNATURE, TLSR_SERVER_SIGNATURE},
    {X509_V_ERR_UNABLE_TO_DECODE_ISSUER_PUBLIC_KEY, TLSR_SERVER_SIGNATURE},
    {X509_V_ERR_CERT_HAS_EXPIRED, TLSR_SERVER_EXPIRED},
    {X509_V_ERR_CERT_REVOKED, TLSR_SERVER_REVOKED},
};

// OpenSSL's own reasons for stopping a handshake before any certificate check.
const coderow REASONS[] = {
    {SSL_R_DECRYPTION_FAILED_OR_BAD_RECORD_MAC, TLSR_BAD_MAC},
    {SSL_R_DECRYPTION_FAILED, TLSR_BAD_MAC},
    {SSL_R_WRONG_CIPHER_RETURNED, TLSR_NO_CIPHER},
    {SSL_R_NO_CIPHERS_AVAILABLE, TLSR_NO_CIPHER},
    {SSL_R_NO_SHARED_CIPHER, TLSR_NO_CIPHER},
    {SSL_R_NO_CERTIFICATES_RETURNED, TLSR_SERVER_CERT_MISSING},
    {SSL_R_CERT_LENGTH_MISMATCH, TLSR_SERVER_CERT_CORRUPT},
    {ERR_R_ASN1_LIB, TLSR_SERVER_CERT_CORRUPT},
    {SSL_R_CERTIFICATE_VERIFY_FAILED, TLSR_SERVER_VERIFY},
};

} // namespace

uint8_t alertresult(int description, bool sawserverhello, bool sawcertrequest)
{
    // handshake_failure is ambiguous: before the ServerHello the server found nothing it
    // could agree to; after a CertificateRequest it is how TLS 1.0 servers refuse a client
    // that sent no usable certificate.
    if (description == SSL3_AD_HANDSHAKE_FAILURE || description == TLS1_AD_INSUFFICIENT_SECURITY) {
        if (!sawserverhello)
            return TLSR_NO_CIPHER;
        return sawcertrequest ? TLSR_CLIENT_CERT_MISSING : TLSR_INTERNAL;
    }
    return lookup(ALERTS, sizeof ALERTS / sizeof ALERTS[0], description, TLSR_INTERNAL);
}

uint8_t verifyresult(long x509error)
{
    // Everything else (wrong name, not yet valid, bad purpose, chain too long) means the
    // server's identity could not be confirmed.
    return lookup(VERIFY, sizeof VERIFY / sizeof VERIFY[0], x509error, TLSR_SERVER_VERIFY);
}

uint8_t handshakeresult(const handshakefailure &f)
{
    if (f.alertreceived >= 0)
        return alertresult(f.alertreceived, f.sawserverhello, f.sawcertrequest);
    if (f.verifyresult != X509_V_OK)
        return verifyresult(f.verifyresult);
    if (f.reasonlib == ERR_LIB_ASN1 || f.reasonlib == ERR_LIB_X509)
        return TLSR_SERVER_CERT_CORRUPT;
    if (f.reasonlib == ERR_LIB_SSL)
        return lookup(REASONS, sizeof REASONS / sizeof REASONS[0], f.reason, TLSR_INTERNAL);
    return TLSR_INTERNAL;
}
