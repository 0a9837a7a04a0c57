// How the token's TLS engine names what went wrong in a handshake: the result bytes the
// gateway turns into its error pages. One table per source of failure (an alert the server
// sent, our own check of the server's certificate, an OpenSSL reason code).
#pragma once

#include <cstdint>

// Result bytes of the INS_TLS_* commands.
enum : uint8_t {
    TLSR_OK = 0,
    TLSR_REFUSED = 1,          // INS_TLS_OPEN: the channel cannot be opened
    TLSR_NOT_LOGGED_IN = 2,    // INS_TLS_OPEN before anyone has logged in
    TLSR_WANT_RECORD = 4,      // handshake goes on, the next server record is wanted
    TLSR_MORE_OUTPUT = 5,      // handshake goes on, more records to send are waiting
    TLSR_RESTART = 6,          // start again on a new connection
    TLSR_FAILED = 10,          // the channel is unusable (no page)
    TLSR_CLOSED = 11,          // the server closed the session (close_notify)
    TLSR_INTERNAL = 12,        // protocol or internal error
    TLSR_NO_CIPHER = 13,       // no cipher suite in common
    TLSR_SERVER_UNTRUSTED = 20,
    TLSR_CLIENT_CERT_BAD = 21, // the token's own certificate or key is unusable
    TLSR_SERVER_CERT_MISSING = 22,
    TLSR_SERVER_CERT_CORRUPT = 23,
    TLSR_SERVER_SIGNATURE = 24,
    TLSR_SERVER_EXPIRED = 25,
    TLSR_SERVER_REVOKED = 26,
    TLSR_SERVER_VERIFY = 27,
    TLSR_CLIENT_CERT_MISSING = 40,
    TLSR_CLIENT_CONTAINER = 41,
    TLSR_CLIENT_CORRUPT = 42,
    TLSR_CLIENT_EXPIRED = 43,
    TLSR_CLIENT_REVOKED = 44,
    TLSR_CLIENT_UNVERIFIED = 45,
    TLSR_UNKNOWN_NAME = 46,
    TLSR_RENEGOTIATE = 47,     // INS_TLS_DECRYPT: the server asks for a new handshake
    TLSR_BAD_MAC = 48,
};

// What the engine saw of a failed handshake.
struct handshakefailure {
    int alertreceived = -1;     // description of a fatal alert from the server, -1 none
    bool sawserverhello = false;
    bool sawcertrequest = false;
    long verifyresult = 0;      // X509_V_OK (0) when the server's chain was not at fault
    int reasonlib = 0;          // ERR_GET_LIB of the first queued error, 0 none
    int reason = 0;             // ERR_GET_REASON of it
};

// The result byte for a failed handshake.
uint8_t handshakeresult(const handshakefailure &f);

// The result byte for a fatal alert the server sent (RFC 5246 7.2 descriptions).
uint8_t alertresult(int description, bool sawserverhello, bool sawcertrequest);

// The result byte for a failed check of the server's chain (an X509_V_ERR_* value).
uint8_t verifyresult(long x509error);
