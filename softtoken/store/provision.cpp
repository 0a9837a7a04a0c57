/*
 * Builds a complete demo token in a directory, from fresh keys to the link on the token drive. It
 * makes a self-signed root, a CA under it and three leaf certificates under that, writes them as
 * PEM files and puts root, CA and client certificate into the store. It then writes token.conf and
 * loads it through tokendevicestate, whose setters save the PINs, the unlock code and the business
 * system. The order matters: a certificate needs its issuer's key, and the load needs token.conf.
 * Helpers signal failure by null, false or an empty string.
 */
#include "softtoken/store/provision.h"

#include "common/codepage.h"
#include "softtoken/store/certstore.h"
#include "softtoken/store/opensslptr.h"
#include "softtoken/store/x509text.h"
#include "softtoken/store/tokenstate.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
// After pem.h: cms.h declares its PEM functions with pem.h's macros.
#include <openssl/cms.h>

#include <ctime>
#include <filesystem>
#include <memory>

namespace {

namespace fs = std::filesystem;


constexpr long DAY = 24 * 60 * 60;

enum class profile { root, ca, server, client };

keyptr newkey(int bits)
{
    return keyptr(EVP_RSA_gen(static_cast<unsigned>(bits)));
}

// The value is OpenSSL's configuration text for the extension, such as "critical,CA:FALSE". Key
// identifiers are computed from the two certificates in the context, so cert must already hold its
// public key, and issuer its subject key identifier, before the matching call.
bool addext(X509 *cert, X509 *issuer, int nid, const char *value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION *ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (ext == nullptr)
        return false;
    // X509_add_ext stores a copy, so ext is still owned here and is freed whether or not the call
    // succeeded.
    bool ok = X509_add_ext(cert, ext, -1) == 1;
    X509_EXTENSION_free(ext);
    return ok;
}

// A certificate for key, named cn, signed by issuer (itself when issuer is null).
x509ptr makecert(const std::string &cn, EVP_PKEY *key, X509 *issuer, EVP_PKEY *issuerkey, profile p, long days)
{
    x509ptr x(X509_new());
    if (!x)
        return nullptr;
    X509_set_version(x.get(), X509_VERSION_3);
    unsigned char serial[16];
    if (RAND_bytes(serial, sizeof serial) != 1)
        return nullptr;
    serial[0] &= 0x7F; // a positive INTEGER (RFC 5280 4.1.2.2)
    BIGNUM *bn = BN_bin2bn(serial, sizeof serial, nullptr);
    ASN1_INTEGER *sn = bn ? BN_to_ASN1_INTEGER(bn, nullptr) : nullptr;
    BN_free(bn);
    if (sn == nullptr)
        return nullptr;
    X509_set_serialNumber(x.get(), sn);
    ASN1_INTEGER_free(sn);
    // A day of slack: a host clock slightly behind must not see a future certificate.
    X509_gmtime_adj(X509_getm_notBefore(x.get()), -DAY);
    // Counted from now, not from notBefore, so the whole span is one day longer than days: 825
    // gives 826.
    X509_gmtime_adj(X509_getm_notAfter(x.get()), days * DAY);
    X509_NAME *name = X509_get_subject_name(x.get());
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char *>("Lumeko Demo"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>(cn.c_str()), -1, -1, 0);
    X509 *signer = issuer != nullptr ? issuer : x.get();
    // The issuer name is copied, so for a self-signed root the subject has to be complete by this
    // point.
    X509_set_issuer_name(x.get(), X509_get_subject_name(signer));
    X509_set_pubkey(x.get(), key);
    bool ok = addext(x.get(), signer, NID_subject_key_identifier, "hash");
    if (issuer != nullptr)
        ok = ok && addext(x.get(), signer, NID_authority_key_identifier, "keyid:always");
    switch (p) {
    case profile::root:
        ok = ok && addext(x.get(), signer, NID_basic_constraints, "critical,CA:TRUE") &&
             addext(x.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
        break;
    // pathlen:0 lets this CA sign leaf certificates but no further CA below itself.
    case profile::ca:
        ok = ok && addext(x.get(), signer, NID_basic_constraints, "critical,CA:TRUE,pathlen:0") &&
             addext(x.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
        break;
    // TLS clients match the host name against the DNS entry, so cn must be the very name they
    // connect to: "gate.lumeko.test" becomes "DNS:gate.lumeko.test".
    case profile::server:
        ok = ok && addext(x.get(), signer, NID_basic_constraints, "critical,CA:FALSE") &&
             addext(x.get(), signer, NID_key_usage, "critical,digitalSignature,keyEncipherment") &&
             addext(x.get(), signer, NID_ext_key_usage, "serverAuth") &&
             addext(x.get(), signer, NID_subject_alt_name, ("DNS:" + cn).c_str());
        break;
    case profile::client:
        ok = ok && addext(x.get(), signer, NID_basic_constraints, "critical,CA:FALSE") &&
             addext(x.get(), signer, NID_key_usage, "critical,digitalSignature,keyEncipherment") &&
             addext(x.get(), signer, NID_ext_key_usage, "clientAuth");
        break;
    }
    // Signing comes last because the signature covers the fields and extensions set above. A root
    // has no issuerkey and signs with its own key.
    if (!ok || X509_sign(x.get(), issuerkey != nullptr ? issuerkey : key, EVP_sha256()) <= 0)
        return nullptr;
    return x;
}

// The null cipher leaves the PEM unencrypted, so it belongs in a file named .key, which writeall
// marks as secret. A failure gives an empty string.
std::string keypem(EVP_PKEY *k)
{
    bioptr b(BIO_new(BIO_s_mem()));
    return b && PEM_write_bio_PrivateKey(b.get(), k, nullptr, nullptr, 0, nullptr, nullptr) == 1 ? biotext(b.get())
                                                                                                   : std::string();
}

// The signed container a root travels in: SignedData over the root's DER, signed by
// signer (the root itself for the token's first root).
std::string rootcontainer(X509 *root, X509 *signer, EVP_PKEY *signerkey)
{
    // The content BIO reads der's bytes in place, so der must outlive the signing.
    std::string der = certder(root);
    bioptr content(BIO_new_mem_buf(der.data(), static_cast<int>(der.size())));
    // Without CMS_DETACHED the DER is embedded in the container; CMS_BINARY keeps line-end
    // translation from altering it.
    cmsptr cms(content ? CMS_sign(signer, signerkey, nullptr, content.get(), CMS_BINARY | CMS_NOSMIMECAP) : nullptr);
    bioptr out(BIO_new(BIO_s_mem()));
    if (!cms || !out || PEM_write_bio_CMS(out.get(), cms.get()) != 1)
        return {};
    return biotext(out.get());
}

std::string randomdigits(size_t n)
{
    std::string s;
    while (s.size() < n) {
        unsigned char b = 0;
        if (RAND_bytes(&b, 1) != 1)
            return {};
        // 250 is 25 times 10, so each digit has 25 byte values. Accepting 250 to 255 would make 0
        // to 5 likelier; such a byte is dropped and another drawn.
        if (b < 250) // no modulo bias
            s.push_back(static_cast<char>('0' + b % 10));
    }
    return s;
}

// Stops at the first failure and leaves the files already written. Empty contents count as a
// failure, which is how a PEM helper's empty result gets reported.
bool writeall(const std::string &dir, std::initializer_list<std::pair<const char *, std::string>> files,
              std::string &error)
{
    for (const auto &f : files) {
        bool secret = std::string_view(f.first).ends_with(".key");
        if (f.second.empty() || !writefileatomic(dir + "/" + f.first, f.second, secret)) {
            error = std::string("cannot write ") + dir + "/" + f.first;
            return false;
        }
    }
    return true;
}

} // namespace

bool provisiontoken(const std::string &dir, const provisionoptions &options, provisionresult &result,
                    std::string &error)
{
    std::error_code ec;
    // Old certificates and numbered records would otherwise be read back by the loads below. The
    // other directories keep their contents, and files of the same name are overwritten.
    for (const char *sub : {"certs", "systems"})
        fs::remove_all(fs::path(dir) / sub, ec);
    for (const char *sub : {"pki", "certs", "systems", "drive"})
        fs::create_directories(fs::path(dir) / sub, ec);
    if (ec) {
        error = "cannot create " + dir + ": " + ec.message();
        return false;
    }

    // The same serial goes into the client certificate's name and into token.conf, so the two
    // agree.
    std::string serial = "KX" + randomdigits(10);
    keyptr rootkey = newkey(options.keybits), cakey = newkey(options.keybits), gatekey = newkey(options.keybits),
           auxkey = newkey(options.keybits), clientkey = newkey(options.keybits);
    if (!rootkey || !cakey || !gatekey || !auxkey || !clientkey) {
        error = "key generation failed";
        return false;
    }
    x509ptr root = makecert("Lumeko Demo Root", rootkey.get(), nullptr, nullptr, profile::root, 3650);
    // A failed issuer leaves everything below it null, so one test after the last certificate
    // covers the whole chain.
    x509ptr ca = root ? makecert("Lumeko Demo CA", cakey.get(), root.get(), rootkey.get(), profile::ca, 3650) : nullptr;
    x509ptr gate = ca ? makecert("gate.lumeko.test", gatekey.get(), ca.get(), cakey.get(), profile::server, 825) : nullptr;
    x509ptr aux = ca ? makecert("aux.lumeko.test", auxkey.get(), ca.get(), cakey.get(), profile::server, 825) : nullptr;
    x509ptr client = ca ? makecert("KARVEX " + serial, clientkey.get(), ca.get(), cakey.get(), profile::client, 825) : nullptr;
    if (!root || !ca || !gate || !aux || !client) {
        error = "certificate creation failed";
        return false;
    }
    std::string rootpem = certpem(root.get()), capem = certpem(ca.get());
    std::string pki = dir + "/pki";
    // The chain files put the server certificate first and its CA second, the order TLS servers
    // send; the root is left to trust.pem. The client's private key goes only into the token
    // directory, where tokendevicestate reads it.
    if (!writeall(pki, {{"root.pem", rootpem}, {"root.key", keypem(rootkey.get())},
                        {"ca.pem", capem}, {"ca.key", keypem(cakey.get())},
                        {"gate.pem", certpem(gate.get())}, {"gate.key", keypem(gatekey.get())},
                        {"aux.pem", certpem(aux.get())}, {"aux.key", keypem(auxkey.get())},
                        {"gate-chain.pem", certpem(gate.get()) + capem}, {"aux-chain.pem", certpem(aux.get()) + capem},
                        {"client.pem", certpem(client.get())}, {"trust.pem", rootpem + capem}},
                  error) ||
        !writeall(dir, {{"client.pem", certpem(client.get())}, {"client.key", keypem(clientkey.get())}}, error))
        return false;

    certstore store;
    if (!store.load(dir + "/certs")) {
        error = "cannot use " + dir + "/certs";
        return false;
    }
    heldcert r;
    r.kind = certkind::root;
    r.pem = rootpem;
    r.der = certder(root.get());
    // Only the root gets a signed container. Here it is both content and signer, since no earlier
    // root exists to vouch for it.
    r.cms = rootcontainer(root.get(), root.get(), rootkey.get());
    heldcert c;
    c.kind = certkind::ca;
    c.pem = capem;
    c.der = certder(ca.get());
    heldcert t;
    t.kind = certkind::tls;
    t.pem = certpem(client.get());
    t.der = certder(client.get());
    if (r.cms.empty() || !store.add(r) || !store.add(c) || !store.add(t)) {
        error = "cannot store the certificates";
        return false;
    }

    char today[16];
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    std::strftime(today, sizeof today, "%Y-%m-%d", &tm);
    std::string sid0 = randomhex(16);
    // The values are written without escaping because none holds a backslash or a line end. Keys
    // left out, such as the clock and unlock code, keep the defaults of a new tokendevicestate.
    // sid0 has 32 characters, within the 34 that load accepts.
    std::string conf = "serial=" + serial + "\ndevcfg=KX310;TLS10;WEB;BS\nbuildid=4.2.17\nrnginitdate=" +
                       std::string(today) + "\nsid0=" + sid0 + "\nchosen=0\nproxy=\n";
    if (sid0.empty() || !writefileatomic(dir + "/token.conf", conf)) {
        error = "cannot write token.conf";
        return false;
    }
    // Removed before the load, or the former token's accounts would be read in and kept. A missing
    // accounts file is no error to load.
    fs::remove(fs::path(dir) / "accounts", ec);
    tokendevicestate state;
    if (!state.load(dir, error))
        return false;
    result.pin = options.pin.empty() ? randomdigits(6) : options.pin;
    if (!state.setpin(1, result.pin)) {
        error = "cannot store the PINs";
        return false;
    }
    result.puk = randomdigits(8);
    if (!state.setpuk(result.puk)) {
        error = "cannot store the unlock code";
        return false;
    }
    // Accounts 2 to 5 fill otherpins[0] to otherpins[3]. Each setpin saves the whole state, so the
    // accounts before a failing one are already on disk.
    for (int a = 2; a <= 5; ++a) {
        result.otherpins[a - 2] = randomdigits(6);
        if (!state.setpin(a, result.otherpins[a - 2])) {
            error = "cannot store the PINs";
            return false;
        }
    }
    std::string record = "name=" + std::string(cp1251::lit<"Демонстрационная бизнес-система">.view()) +
                         "\ngatehost=gate.lumeko.test\ngateurl=https://gate.lumeko.test/\n"
                         "auxhost=aux.lumeko.test\nauxurl=https://aux.lumeko.test/\n";
    // The systems directory was emptied above, so this record becomes number 1, the number chosen
    // next.
    if (state.addsystem(record) != BS_INSTALLED || !state.choose(1)) {
        error = "cannot install the demo business system";
        return false;
    }
    result.startpage = "http://localhost:28016/lumekolocal/" + sid0 + "/";
    result.account = 1;
    if (!writefileatomic(dir + "/drive/rerevuz.url", "[InternetShortcut]\r\nURL=" + result.startpage + "\r\n")) {
        error = "cannot write the drive's rerevuz.url";
        return false;
    }
    return true;
}
