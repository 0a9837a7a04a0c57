#include "tests/unit/softtoken/tokenfixture.h"

#include <openssl/bio.h>
#include <openssl/pem.h>
// After pem.h: cms.h declares its PEM functions with pem.h's macros.
#include <openssl/cms.h>

#include <ctime>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>
#include <fstream>
#include <sstream>

namespace {

std::string slurp(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// A SignedData over data with no signer at all: a partial structure whose content is
// set directly (finishing it would want a signer).
std::string unsignedcontainer(const std::string &data)
{
    CMS_ContentInfo *cms = CMS_sign(nullptr, nullptr, nullptr, nullptr, CMS_BINARY | CMS_PARTIAL);
    std::string out;
    ASN1_OCTET_STRING **content = cms != nullptr ? CMS_get0_content(cms) : nullptr;
    if (content != nullptr && *content == nullptr)
        *content = ASN1_OCTET_STRING_new();
    BIO *pem = BIO_new(BIO_s_mem());
    if (content != nullptr && *content != nullptr &&
        ASN1_OCTET_STRING_set(*content, reinterpret_cast<const unsigned char *>(data.data()), static_cast<int>(data.size())) == 1 &&
        PEM_write_bio_CMS(pem, cms) == 1) {
        char *p = nullptr;
        long n = BIO_get_mem_data(pem, &p);
        out.assign(p, static_cast<size_t>(n));
    }
    BIO_free(pem);
    CMS_ContentInfo_free(cms);
    return out;
}

} // namespace

class certs : public tokenfixture {
protected:
    // The files are made once: every test's token is a copy of the same one, so the same
    // PKI signs them. Each test copies them into its scratch directory.
    static std::string made;
    void SetUp() override
    {
        tokenfixture::SetUp();
        if (!made.empty()) {
            ASSERT_TRUE(shell("cp -r " + made + "/. ."));
            return;
        }
        made = "/tmp/softtoken-certfiles-" + std::to_string(::getpid());
        // Small EC keys keep the test quick; the classification does not care.
        std::string pki = dir + "/pki";
        const char *ext =
            "[root]\nbasicConstraints=critical,CA:TRUE\nkeyUsage=critical,keyCertSign,cRLSign\nsubjectKeyIdentifier=hash\n"
            "[ca]\nbasicConstraints=critical,CA:TRUE\nkeyUsage=critical,keyCertSign,cRLSign\n"
            "[tls]\nbasicConstraints=CA:FALSE\nkeyUsage=digitalSignature\nextendedKeyUsage=serverAuth\n"
            "[sign]\nbasicConstraints=CA:FALSE\nkeyUsage=digitalSignature,nonRepudiation\nextendedKeyUsage=emailProtection\n"
            "[odd]\nbasicConstraints=critical,CA:TRUE\nkeyUsage=digitalSignature\n";
        // A signature certificate whose PEM alone is above the installer's 8192 bytes.
        std::ofstream(work + "/ext.cnf") << ext << "[big]\nbasicConstraints=CA:FALSE\nkeyUsage=digitalSignature\nnsComment=" << std::string(7000, 'c') << "\n";
        auto key = [&](const std::string &name) {
            return shell("openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:prime256v1 -out " + name + ".key");
        };
        auto selfsign = [&](const std::string &name) {
            return key(name) && shell("openssl req -x509 -new -key " + name + ".key -subj /CN=" + name +
                                      " -days 30 -extensions root -config ext.cnf -out " + name + ".pem");
        };
        // name signed by issuer (a file prefix, or the token's own PKI files) with a profile.
        auto issue = [&](const std::string &name, const std::string &issuer, const std::string &profile) {
            return key(name) && shell("openssl req -new -key " + name + ".key -subj /CN=" + name + " -out " + name + ".csr" +
                                      " -config ext.cnf -section root 2>/dev/null || openssl req -new -key " + name +
                                      ".key -subj /CN=" + name + " -out " + name + ".csr") &&
                   shell("openssl x509 -req -in " + name + ".csr -CA " + issuer + ".pem -CAkey " + issuer +
                         ".key -CAcreateserial -days 30 -extfile ext.cnf -extensions " + profile + " -out " + name + ".pem");
        };
        std::string own = pki + "/root", ownca = pki + "/ca";
        ASSERT_TRUE(selfsign("newroot") && selfsign("foreign"));
        ASSERT_TRUE(issue("ca2", own, "ca") && issue("ca3", "foreign", "ca") && issue("odd", own, "odd"));
        ASSERT_TRUE(issue("srv", ownca, "tls") && issue("srv2", "foreign", "tls"));
        ASSERT_TRUE(issue("signer", ownca, "sign") && issue("signer2", "foreign", "sign"));
        ASSERT_TRUE(issue("big", ownca, "big"));
        // Containers: the new root signed by the token's root, by a foreign root, and a
        // leaf wrapped as if it were a root.
        auto container = [&](const std::string &content, const std::string &signer, const std::string &out) {
            return shell("openssl x509 -in " + content + ".pem -outform DER -out " + content + ".der") &&
                   shell("openssl cms -sign -binary -nodetach -nosmimecap -in " + content + ".der -signer " + signer +
                         ".pem -inkey " + signer + ".key -outform PEM -out " + out);
        };
        ASSERT_TRUE(container("newroot", own, "good.cms"));
        ASSERT_TRUE(container("newroot", "foreign", "foreign.cms"));
        ASSERT_TRUE(container("srv", own, "leaf.cms"));
        ASSERT_TRUE(container("newroot", ownca, "byca.cms"));
        ASSERT_TRUE(shell("mkdir -p " + made + " && cp -r ./. " + made + "/ && rm -rf " + made + "/token"));
    }
    static void TearDownTestSuite()
    {
        if (!made.empty()) {
            std::error_code ignored; // a leftover temporary folder is no test failure
            std::filesystem::remove_all(made, ignored);
        }
        made.clear();
    }
    std::string file(const std::string &name) { return slurp(work + "/" + name); }
};

std::string certs::made;

// Explanatory lines before the PEM block (as "openssl x509 -text" writes them), to n bytes.
static std::string padded(const std::string &pem, size_t n)
{
    std::string lead;
    for (size_t left = n - pem.size(); left > 0;) {
        const size_t k = std::min<size_t>(64, left);
        lead += std::string(k - 1, 'x') + "\n";
        left -= k;
    }
    return lead + pem;
}

TEST_F(certs, classificationtable)
{
    std::string newrootder = file("newroot.der");
    struct row {
        const char *why;
        std::string text;
        int want;
        certkind kind;
    } rows[] = {
        {"a root in a container the token's root signed", file("good.cms"), CERT_INSTALLED, certkind::root},
        {"a root in a container signed through the token's CA", file("byca.cms"), CERT_INSTALLED, certkind::root},
        {"a container nobody signed", unsignedcontainer(newrootder), CERT_TOO_FEW_SIGNATURES, certkind::root},
        {"a container signed by a stranger", file("foreign.cms"), CERT_BAD_SIGNATURE, certkind::root},
        {"a container holding a leaf", file("leaf.cms"), CERT_ROOT_CLASS, certkind::root},
        {"a root sent bare", file("newroot.pem"), CERT_ROOT_NOT_CONTAINED, certkind::root},
        {"a CA under the token's root", file("ca2.pem"), CERT_INSTALLED, certkind::ca},
        {"a CA under a stranger", file("ca3.pem"), CERT_CA_CLASS, certkind::ca},
        {"a TLS certificate under the token's CA", file("srv.pem"), CERT_INSTALLED, certkind::tls},
        {"a TLS certificate under a stranger", file("srv2.pem"), CERT_TLS_CLASS, certkind::tls},
        {"a signature certificate under the token's CA", file("signer.pem"), CERT_INSTALLED, certkind::sign},
        {"a signature certificate under a stranger", file("signer2.pem"), CERT_SIGN_CLASS, certkind::sign},
        {"a CA that may not sign certificates", file("odd.pem"), CERT_UNKNOWN_CLASS, certkind::ca},
        {"the token's own CA again", slurp(dir + "/pki/ca.pem"), CERT_DUPLICATE, certkind::ca},
        {"text without a certificate", "hello", CERT_FORMAT, certkind::sign},
        {"a broken PEM block", "-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n", CERT_FORMAT, certkind::sign},
        {"a broken CMS block", "-----BEGIN CMS-----\nAAAA\n-----END CMS-----\n", CERT_FORMAT, certkind::root},
        {"nothing", "", CERT_BAD_INPUT, certkind::sign},
        // The installer reads objects into 8192 bytes; a longer text could not come back.
        {"a CA certificate filling the limit exactly", padded(file("ca2.pem"), CERT_TEXT_MAX), CERT_INSTALLED, certkind::ca},
        {"the same one byte over it", padded(file("ca2.pem"), CERT_TEXT_MAX + 1), CERT_TOO_LONG, certkind::ca},
        {"a root container one byte over it", padded(file("good.cms"), CERT_TEXT_MAX + 1), CERT_TOO_LONG, certkind::root},
        {"a certificate whose own PEM is longer", file("big.pem"), CERT_TOO_LONG, certkind::sign},
    };
    std::time_t now = std::time(nullptr);
    for (const row &r : rows) {
        SCOPED_TRACE(r.why);
        heldcert c;
        int got = state.certs.classify(r.text, now, c);
        EXPECT_EQ(got, r.want);
        if (got == CERT_INSTALLED) {
            EXPECT_EQ(c.kind, r.kind);
        }
    }
}

TEST_F(certs, installedcertificatesarelistedkeptandtrusted)
{
    std::time_t now = std::time(nullptr);
    EXPECT_EQ(state.certs.install(file("good.cms"), now), CERT_INSTALLED);
    EXPECT_EQ(state.certs.install(file("good.cms"), now), CERT_DUPLICATE);
    EXPECT_EQ(state.certs.install(file("ca2.pem"), now), CERT_INSTALLED);
    // A leaf under the new CA chains only now that the CA is held.
    ASSERT_TRUE(shell("openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:prime256v1 -out l.key && "
                      "openssl req -new -key l.key -subj /CN=l -out l.csr && "
                      "openssl x509 -req -in l.csr -CA ca2.pem -CAkey ca2.key -CAcreateserial -days 3 -extfile ext.cnf -extensions tls -out l.pem"));
    // Taken after the leaf was made: its validity starts at the second it was signed.
    EXPECT_EQ(state.certs.install(file("l.pem"), std::time(nullptr)), CERT_INSTALLED);
    EXPECT_EQ(state.certs.list(certkind::root), (std::vector<std::string>{"root-1", "root-2"}));
    EXPECT_EQ(state.certs.list(certkind::ca), (std::vector<std::string>{"ca-1", "ca-2"}));
    EXPECT_EQ(state.certs.trustedpem().size(), 4u);
    const heldcert *root2 = state.certs.find("root-2");
    ASSERT_NE(root2, nullptr);
    EXPECT_EQ(certstore::objecttext(*root2).rfind("-----BEGIN CMS-----", 0), 0u);

    certstore reloaded;
    ASSERT_TRUE(reloaded.load(dir + "/certs"));
    EXPECT_EQ(reloaded.all().size(), state.certs.all().size());
    ASSERT_NE(reloaded.find("root-2"), nullptr);
    EXPECT_EQ(reloaded.find("root-2")->der, root2->der);
    EXPECT_EQ(reloaded.find("root-2")->cms, root2->cms);
}

TEST_F(certs, validityischeckedatthecardsclock)
{
    // Thirty-day certificates: a card clock a year ahead sees them expired.
    std::time_t later = std::time(nullptr) + 365L * 24 * 3600;
    heldcert c;
    EXPECT_EQ(state.certs.classify(file("ca2.pem"), later, c), CERT_CA_CLASS);
}
