// The certificates the token holds, their classification on installation and the files
// that keep them (one PEM file per certificate, plus the signed container of a root).
// Rules (softtoken/README.md tells them in full):
//   - a root arrives only inside a CMS SignedData container whose content is the root's
//     DER and which at least one signer, chaining to a root the token already holds, signed;
//   - a CA certificate (basicConstraints CA:TRUE) and an end-entity certificate must chain
//     to a held root, through held CA certificates;
//   - an end-entity certificate for serverAuth or clientAuth is a TLS certificate, any
//     other end-entity certificate a signature certificate.
#pragma once

#include <ctime>
#include <string>
#include <string_view>
#include <vector>

enum class certkind { root, ca, sign, tls };

// Installation results, numbered as the installer's table reads them.
enum : int {
    CERT_INSTALLED = 1,
    CERT_BAD_INPUT = 2,          // empty, or an undecodable form value
    CERT_TOO_FEW_SIGNATURES = 3, // a container that nobody signed
    CERT_BAD_SIGNATURE = 4,      // a container whose signature does not chain to a held root
    CERT_FORMAT = 5,             // neither a PEM certificate nor a CMS container, or unparsable
    CERT_ROOT_NOT_CONTAINED = 6, // a self-signed certificate sent bare
    CERT_ROOT_CLASS = 7,         // a container whose content is no self-signed CA certificate
    CERT_CA_CLASS = 8,           // a CA certificate that does not chain to a held root
    CERT_SIGN_CLASS = 9,         // a signature certificate that does not chain
    CERT_TLS_CLASS = 10,         // a TLS certificate that does not chain
    CERT_UNKNOWN_CLASS = 11,     // contradictory extensions (CA without keyCertSign, ...)
    CERT_DUPLICATE = 12,
    CERT_STORE_FAILED = 13,
    CERT_TOO_LONG = 14,          // the text, or what GET_OBJ_CERT_D_ID would return, is above CERT_TEXT_MAX
};

// The object types of GET_OBJ_LIST_ID.
enum : int { OBJ_TYPE_SIGN = 1, OBJ_TYPE_ROOT = 2, OBJ_TYPE_TLS = 3, OBJ_TYPE_CA = 5 };

struct heldcert {
    std::string id;   // "root-1", "ca-2", "sign-1", "tls-3"
    certkind kind = certkind::sign;
    std::string pem;  // the certificate, PEM
    std::string cms;  // roots: the container they came in, PEM ("-----BEGIN CMS-----")
    std::string der;
};

// Longest certificate text taken, and longest object text kept: the installer sends at most
// 8192 bytes of a file and reads each object into 8192 bytes; an object it cannot read
// would make every later run of it fail before it installs anything.
inline constexpr size_t CERT_TEXT_MAX = 8192;

class certstore {
public:
    // Reads every certificate file of dir (created when missing). False when dir is unusable.
    bool load(const std::string &dir);

    // Checks and classifies text (decoded, not percent-encoded); on success stores the
    // certificate. verifytime: the moment validity is checked at. Returns a CERT_ code.
    int install(std::string_view text, std::time_t verifytime);

    // Classification alone: fills out (id empty) and returns CERT_INSTALLED when the text
    // would be taken; otherwise the refusal. Nothing is stored.
    int classify(std::string_view text, std::time_t verifytime, heldcert &out) const;

    // Stores a certificate classified elsewhere (provisioning); assigns its id.
    bool add(heldcert cert);

    std::vector<std::string> list(certkind kind) const;
    const heldcert *find(std::string_view id) const;
    // What GET_OBJ_CERT_D_ID returns: the container for a root, the PEM otherwise.
    static const std::string &objecttext(const heldcert &c) { return c.kind == certkind::root ? c.cms : c.pem; }
    // Root and CA certificates, PEM: the token's trust for its TLS client.
    std::vector<std::string> trustedpem() const;
    const std::vector<heldcert> &all() const { return held; }

private:
    std::string dir;
    std::vector<heldcert> held;
};

const char *certkindname(certkind k);
