/*
 * Keeps certificates in memory and in a directory, and decides which new ones may join them. load
 * sets the directory and must run before anything is added; install hands a text to classify,
 * which judges it by the roots and CA certificates already held, and add then writes the files and
 * extends the list. Since acceptance always leads back to a held root, an empty store accepts
 * nothing through install, and its first root has to come through add.
 */
#include "softtoken/store/certstore.h"

#include "softtoken/store/opensslptr.h"
#include "softtoken/store/x509text.h"

#include <openssl/bio.h>
#include <openssl/pem.h>
// After pem.h: cms.h declares its PEM functions with pem.h's macros.
#include <openssl/cms.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>


#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

namespace {

namespace fs = std::filesystem;


// Frees the certificates together with the stack, so whatever is pushed must be owned by the stack
// alone.
void freecerts(STACK_OF(X509) *s)
{
    sk_X509_pop_free(s, X509_free);
}
using stackptr = std::unique_ptr<STACK_OF(X509), opensslfreer<STACK_OF(X509), freecerts>>;

// The BIO reads straight from text without copying it, so text must outlive the BIO.
bioptr membio(std::string_view text)
{
    return bioptr(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
}

x509ptr parsepem(std::string_view pem)
{
    bioptr b = membio(pem);
    return x509ptr(b ? PEM_read_bio_X509(b.get(), nullptr, nullptr, nullptr) : nullptr);
}

// Matching issuer and subject names prove nothing by themselves; the signature must also verify
// under the certificate's own key.
bool selfsigned(X509 *x)
{
    EVP_PKEY *key = X509_get0_pubkey(x);
    return X509_check_issued(x, x) == X509_V_OK && key != nullptr && X509_verify(x, key) == 1;
}

uint32_t extflags(X509 *x)
{
    return X509_get_extension_flags(x); // also caches the extensions
}

bool isca(X509 *x)
{
    uint32_t f = extflags(x);
    return (f & EXFLAG_BCONS) && (f & EXFLAG_CA);
}

// A certificate without a key usage extension is unrestricted, so the answer is yes.
bool cansigncerts(X509 *x)
{
    return !(extflags(x) & EXFLAG_KUSAGE) || (X509_get_key_usage(x) & KU_KEY_CERT_SIGN);
}

} // namespace

const char *certkindname(certkind k)
{
    switch (k) {
    case certkind::root: return "root";
    case certkind::ca: return "ca";
    case certkind::sign: return "sign";
    case certkind::tls: return "tls";
    }
    return "sign";
}

bool certstore::load(const std::string &d)
{
    dir = d;
    held.clear();
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (!fs::is_directory(dir, ec))
        return false;
    std::vector<fs::path> files;
    for (const auto &e : fs::directory_iterator(dir, ec))
        if (e.path().extension() == ".pem")
            files.push_back(e.path());
    // Directory order is unspecified; sorting makes the order of held repeatable. It is text
    // order, so ca-10 comes before ca-2.
    std::sort(files.begin(), files.end());
    for (const fs::path &p : files) {
        std::ifstream in(p, std::ios::binary);
        std::stringstream pem;
        pem << in.rdbuf();
        x509ptr x = parsepem(pem.str());
        if (!x)
            continue;
        heldcert c;
        c.id = p.stem().string();
        // The file name alone decides the kind: "root-1" is cut at the hyphen to "root". The names
        // add gives must therefore keep this form, and an unknown prefix counts as a signature
        // certificate.
        std::string prefix = c.id.substr(0, c.id.find('-'));
        c.kind = prefix == "root" ? certkind::root : prefix == "ca" ? certkind::ca : prefix == "tls" ? certkind::tls : certkind::sign;
        c.pem = pem.str();
        c.der = certder(x.get());
        if (c.kind == certkind::root) {
            std::ifstream cin(fs::path(p).replace_extension(".cms"), std::ios::binary);
            std::stringstream cms;
            cms << cin.rdbuf();
            c.cms = cms.str();
        }
        held.push_back(std::move(c));
    }
    return true;
}

int certstore::classify(std::string_view text, std::time_t verifytime, heldcert &out) const
{
    if (text.empty())
        return CERT_BAD_INPUT;
    if (text.size() > CERT_TEXT_MAX)
        return CERT_TOO_LONG;

    storeptr roots(X509_STORE_new());
    stackptr cas(sk_X509_new_null());
    if (!roots || !cas)
        return CERT_STORE_FAILED;
    for (const heldcert &h : held) {
        x509ptr x = parsepem(h.pem);
        if (!x)
            continue;
        // The store takes a reference of its own, so x may be freed here. The stack takes over the
        // pointer itself, so x has to let go of it, but only after a successful push.
        if (h.kind == certkind::root)
            X509_STORE_add_cert(roots.get(), x.get());
        else if (h.kind == certkind::ca && sk_X509_push(cas.get(), x.get()) > 0)
            x.release();
    }
    // The parameters belong to the store, so the time and purpose set here govern both the chain
    // check and CMS_verify below.
    X509_VERIFY_PARAM *param = X509_STORE_get0_param(roots.get());
    X509_VERIFY_PARAM_set_time(param, verifytime);
    X509_VERIFY_PARAM_set_purpose(param, X509_PURPOSE_ANY);

    // Only roots are trusted. The CA certificates in cas merely help to build the path, which
    // still has to end at a root.
    auto chains = [&](X509 *x) {
        storectxptr ctx(X509_STORE_CTX_new());
        bool ok = ctx && X509_STORE_CTX_init(ctx.get(), roots.get(), x, cas.get()) == 1 &&
               X509_verify_cert(ctx.get()) == 1;
        return ok;
    };
    auto duplicate = [&](const std::string &der) {
        return std::any_of(held.begin(), held.end(), [&](const heldcert &h) { return h.der == der; });
    };

    heldcert c;
    if (text.find("-----BEGIN CERTIFICATE-----") != std::string_view::npos) {
        x509ptr x = parsepem(text);
        if (!x)
            return CERT_FORMAT;
        c.der = certder(x.get());
        c.pem = certpem(x.get());
        // Asked before the duplicate check, so a held root sent bare gets this code and not
        // CERT_DUPLICATE.
        if (selfsigned(x.get()))
            return CERT_ROOT_NOT_CONTAINED;
        if (duplicate(c.der))
            return CERT_DUPLICATE;
        bool ca = isca(x.get());
        // The two answers must agree: a CA that may not sign certificates and an end-entity
        // certificate that may are both refused.
        if (ca != cansigncerts(x.get()))
            return CERT_UNKNOWN_CLASS;
        if (ca) {
            c.kind = certkind::ca;
        } else {
            uint32_t f = extflags(x.get());
            // The flag must be tested first: without the extension OpenSSL returns all bits set,
            // and every such certificate would pass for TLS.
            bool tls = (f & EXFLAG_XKUSAGE) && (X509_get_extended_key_usage(x.get()) & (XKU_SSL_SERVER | XKU_SSL_CLIENT));
            c.kind = tls ? certkind::tls : certkind::sign;
        }
        if (!chains(x.get()))
            return c.kind == certkind::ca ? CERT_CA_CLASS : c.kind == certkind::tls ? CERT_TLS_CLASS : CERT_SIGN_CLASS;
        if (objecttext(c).size() > CERT_TEXT_MAX)
            return CERT_TOO_LONG;
        out = c;
        return CERT_INSTALLED;
    }
    if (text.find("-----BEGIN CMS-----") == std::string_view::npos)
        return CERT_FORMAT;

    bioptr b = membio(text);
    cmsptr cms(b ? PEM_read_bio_CMS(b.get(), nullptr, nullptr, nullptr) : nullptr);
    if (!cms || OBJ_obj2nid(CMS_get0_type(cms.get())) != NID_pkcs7_signed ||
        OBJ_obj2nid(CMS_get0_eContentType(cms.get())) != NID_pkcs7_data)
        return CERT_FORMAT;
    ASN1_OCTET_STRING **content = CMS_get0_content(cms.get());
    // A detached container carries no content and ends here.
    if (content == nullptr || *content == nullptr || ASN1_STRING_length(*content) <= 0)
        return CERT_FORMAT;
    const unsigned char *p = ASN1_STRING_get0_data(*content);
    long clen = ASN1_STRING_length(*content);
    x509ptr x(d2i_X509(nullptr, &p, clen));
    // d2i_X509 moves p past what it parsed. If it stops short of clen, bytes follow the
    // certificate and the content is refused.
    if (!x || p != ASN1_STRING_get0_data(*content) + clen)
        return CERT_FORMAT;
    STACK_OF(CMS_SignerInfo) *signers = CMS_get0_SignerInfos(cms.get());
    if (signers == nullptr || sk_CMS_SignerInfo_num(signers) == 0)
        return CERT_TOO_FEW_SIGNATURES;
    bioptr sink(BIO_new(BIO_s_mem()));
    if (!sink || CMS_verify(cms.get(), cas.get(), roots.get(), nullptr, sink.get(), CMS_BINARY) != 1)
        return CERT_BAD_SIGNATURE;
    // Version 1 certificates have no extensions and so cannot state CA:TRUE; a self-signed one is
    // accepted as a root without it.
    if (!selfsigned(x.get()) || (!isca(x.get()) && X509_get_version(x.get()) != X509_VERSION_1) || !cansigncerts(x.get()))
        return CERT_ROOT_CLASS;
    c.kind = certkind::root;
    c.der = certder(x.get());
    c.pem = certpem(x.get());
    // Keeps only the container: text before the BEGIN marker is dropped, and the END marker is 17
    // characters long, so end + 17 cuts right behind it.
    c.cms.assign(text.substr(text.find("-----BEGIN CMS-----")));
    size_t end = c.cms.find("-----END CMS-----");
    if (end != std::string::npos)
        c.cms.resize(end + 17), c.cms += "\n";
    if (duplicate(c.der))
        return CERT_DUPLICATE;
    if (objecttext(c).size() > CERT_TEXT_MAX)
        return CERT_TOO_LONG;
    out = c;
    return CERT_INSTALLED;
}

int certstore::install(std::string_view text, std::time_t verifytime)
{
    heldcert c;
    int r = classify(text, verifytime, c);
    if (r != CERT_INSTALLED)
        return r;
    return add(std::move(c)) ? CERT_INSTALLED : CERT_STORE_FAILED;
}

bool certstore::add(heldcert c)
{
    std::string prefix = certkindname(c.kind);
    int n = 1;
    // Takes the lowest free number: with sign-1 and sign-3 held, the next is sign-2.
    for (;; ++n) {
        std::string id = prefix + "-" + std::to_string(n);
        if (find(id) == nullptr) {
            c.id = id;
            break;
        }
    }
    // Writes beside the target and renames, so a failed write never leaves a partial file under
    // the final name. The inner block closes the stream before the rename.
    auto write = [&](const std::string &name, const std::string &data) {
        fs::path tmp = fs::path(dir) / (name + ".tmp");
        {
            std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
            f.write(data.data(), static_cast<std::streamsize>(data.size()));
            if (!f.flush())
                return false;
        }
        std::error_code ec;
        fs::rename(tmp, fs::path(dir) / name, ec);
        return !ec;
    };
    // The container first: a root is known by its .pem, which must never lack its .cms.
    if (c.kind == certkind::root && !write(c.id + ".cms", c.cms))
        return false;
    if (!write(c.id + ".pem", c.pem))
        return false;
    // Appended only once the files are in place, so a failed write leaves held as it was.
    held.push_back(std::move(c));
    return true;
}

std::vector<std::string> certstore::list(certkind kind) const
{
    std::vector<std::string> ids;
    for (const heldcert &h : held)
        if (h.kind == kind)
            ids.push_back(h.id);
    return ids;
}

// The pointer leads into held, so a later add or load can invalidate it.
const heldcert *certstore::find(std::string_view id) const
{
    for (const heldcert &h : held)
        if (h.id == id)
            return &h;
    return nullptr;
}

std::vector<std::string> certstore::trustedpem() const
{
    std::vector<std::string> out;
    for (const heldcert &h : held)
        if (h.kind == certkind::root || h.kind == certkind::ca)
            out.push_back(h.pem);
    return out;
}
