// The token's TLS engine against an in-process OpenSSL server over memory BIOs, driven the
// way the gateway drives it: one server record per INS_TLS_HANDSHAKE, follow-up commands
// with the id alone while output keeps coming.
#include "common/tokenproto.h"
#include "softtoken/tls/tlsengine.h"
#include "softtoken/tls/tlsresults.h"
#include "tests/unit/softtoken/tls/testpki.h"

#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <string>
#include <vector>

namespace {

using bytes = std::string;

constexpr char GATE[] = "gate.lumeko.test";

struct pki {
    X509 *root = nullptr;
    X509 *stranger = nullptr; // a root the token does not hold
    X509 *server = nullptr;
    X509 *expired = nullptr;
    X509 *misnamed = nullptr;
    X509 *untrusted = nullptr;
    X509 *badsignature = nullptr;
    X509 *weakkey = nullptr; // a 1024-bit server key
    X509 *client = nullptr;
};

// The certificates are built on first use and kept for the whole process. Tests share them, so
// they must not be changed or freed by a caller.
const pki &thepki()
{
    static pki p = [] {
        pki k;
        EVP_PKEY *rootkey = testkey(0), *leaf = testkey(1), *other = testkey(2);
        k.root = makecert({"Demo Root", "", -3600, 864000, true}, rootkey, nullptr, rootkey);
        k.stranger = makecert({"Stranger Root", "", -3600, 864000, true}, other, nullptr, other);
        k.server = makecert({GATE, GATE}, leaf, k.root, rootkey);
        // Valid from ten days ago until one hour ago. Everything else matches the good server
        // certificate, so only the dates can be the reason for a refusal.
        k.expired = makecert({GATE, GATE, -864000, -3600}, leaf, k.root, rootkey);
        k.misnamed = makecert({"elsewhere.test", "elsewhere.test"}, leaf, k.root, rootkey);
        k.untrusted = makecert({GATE, GATE}, leaf, k.stranger, other);
        k.weakkey = makecert({GATE, GATE}, testkey(3), k.root, rootkey);
        // Names the root as issuer but is signed with another key.
        k.badsignature = makecert({GATE, GATE}, leaf, k.root, other);
        // Shares testkey(1) with the server certificates; the token fixture must load the same key
        // beside it.
        k.client = makecert({"token 0001", ""}, leaf, k.root, rootkey);
        return k;
    }();
    return p;
}

struct serveroptions {
    X509 *cert = nullptr;
    // Current OpenSSL refuses TLS 1.0 at its higher security levels, and small RSA keys too, so
    // level 0 is needed for the handshakes here.
    const char *ciphers = "ALL:@SECLEVEL=0";
    X509 *clientca = nullptr; // require a client certificate issued by this root
    bool rejectname = false;  // answer any SNI with unrecognized_name
    int key = 1;              // testkey() index of the certificate's key
};

// The alert number goes out through the pointer, and the return value makes OpenSSL send it as
// fatal and stop the handshake.
int refusename(SSL *, int *alert, void *)
{
    *alert = SSL_AD_UNRECOGNIZED_NAME;
    return SSL_TLSEXT_ERR_ALERT_FATAL;
}

// An OpenSSL server without a socket: put feeds it bytes, step lets it react, and take collects
// what it wrote. Nothing moves between the two sides unless a test carries it across.
class testserver {
public:
    explicit testserver(const serveroptions &o)
    {
        ctx = SSL_CTX_new(TLS_server_method());
        // Minimum and maximum are the same, so a handshake either uses TLS 1.0 or fails.
        SSL_CTX_set_min_proto_version(ctx, TLS1_VERSION);
        SSL_CTX_set_max_proto_version(ctx, TLS1_VERSION);
        // Comes before the certificate is loaded, because OpenSSL checks the key strength at that
        // point against the level set here.
        SSL_CTX_set_cipher_list(ctx, o.ciphers);
        SSL_CTX_use_certificate(ctx, o.cert);
        SSL_CTX_use_PrivateKey(ctx, testkey(o.key));
        if (o.clientca) {
            // The store takes its own reference, so the shared root outlives this context.
            X509_STORE_add_cert(SSL_CTX_get_cert_store(ctx), o.clientca);
            // Without the second flag OpenSSL would go on with a client that sent no certificate.
            SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, nullptr);
        }
        if (o.rejectname)
            SSL_CTX_set_tlsext_servername_callback(ctx, refusename);
        ssl = SSL_new(ctx);
        in = BIO_new(BIO_s_mem());
        out = BIO_new(BIO_s_mem());
        // An empty input then means "try again later" instead of end of file, so a step with too
        // little data is not an error.
        BIO_set_mem_eof_return(in, -1);
        // The SSL object now owns both BIOs, so the destructor does not free them, though put and
        // take still use the pointers.
        SSL_set_bio(ssl, in, out);
        SSL_set_accept_state(ssl);
    }
    ~testserver()
    {
        SSL_free(ssl);
        SSL_CTX_free(ctx);
        // OpenSSL's error queue belongs to the thread. Errors left from a failed handshake could
        // be taken for those of the next one.
        ERR_clear_error();
    }
    void put(const bytes &b) { BIO_write(in, b.data(), static_cast<int>(b.size())); }
    // Returns everything waiting, which may be several records in one string; records splits it
    // for the engine.
    bytes take()
    {
        bytes b(BIO_ctrl_pending(out), '\0');
        if (!b.empty())
            BIO_read(out, b.data(), static_cast<int>(b.size()));
        return b;
    }
    void step()
    {
        char c;
        // A finished session takes a client's new handshake through the read path; peek
        // leaves any application data where it is.
        if (!SSL_is_init_finished(ssl))
            SSL_do_handshake(ssl);
        else
            SSL_peek(ssl, &c, 1);
    }
    // Joins the plaintext of all waiting records. It stops at the first read that yields nothing,
    // whether the input is used up or a read failed.
    bytes readall()
    {
        bytes got;
        char buf[4096];
        int n;
        while ((n = SSL_read(ssl, buf, sizeof buf)) > 0)
            got.append(buf, static_cast<size_t>(n));
        return got;
    }
    void send(const bytes &b) { SSL_write(ssl, b.data(), static_cast<int>(b.size())); }
    bool sawclientcert() const
    {
        X509 *peer = SSL_get0_peer_certificate(ssl);
        return peer != nullptr;
    }

    SSL_CTX *ctx;
    SSL *ssl;
    BIO *in, *out;
};

// The records at the front of a byte stream, each whole.
std::vector<bytes> records(const bytes &s)
{
    std::vector<bytes> out;
    size_t at = 0;
    while (s.size() - at >= 5) {
        // The record length is in header bytes 3 and 4, high byte first, and excludes the 5-byte
        // header: 0x01, 0x02 gives 258, so the record takes 263 bytes. The unsigned casts keep
        // bytes from 0x80 up from turning negative. An incomplete record at the end is dropped.
        size_t n = 5 + (static_cast<unsigned char>(s[at + 3]) << 8 | static_cast<unsigned char>(s[at + 4]));
        if (s.size() - at < n)
            break;
        out.push_back(s.substr(at, n));
        at += n;
    }
    return out;
}

// The client side: an engine together with the identity it is given on every command. Tests edit
// identity between commands to change what the engine sees.
class token {
public:
    token()
    {
        const pki &k = thepki();
        identity.clientcertpem = certpem(k.client);
        // Must be the key the client certificate was made with, or the handshake ends in
        // TLSR_CLIENT_CERT_BAD.
        identity.clientkeypem = keypem(testkey(1));
        identity.trustedpem = {certpem(k.root)};
        identity.gatehost = GATE;
        identity.auxhost = "aux.lumeko.test";
        identity.loggedin = true;
    }

    uint8_t run(uint8_t ins, const bytes &data, bytes &reply, uint8_t id = 0)
    {
        std::vector<uint8_t> cmd(data.begin(), data.end());
        // The channel id travels as the last byte, after the data, so a command without data is
        // the id alone.
        cmd.push_back(id);
        size_t n = 0;
        uint8_t r = engine.command(ins, cmd.data(), cmd.size(), buffer, sizeof buffer, n, identity);
        reply.assign(reinterpret_cast<char *>(buffer), n);
        return r;
    }

    // One server record, then the id alone while output keeps coming: returns the last
    // result and appends what is to be sent to out.
    uint8_t handshakerecord(const bytes &record, bytes &out, uint8_t id = 0)
    {
        bytes reply;
        uint8_t r = run(INS_TLS_HANDSHAKE, record, reply, id);
        // Results below 10 let the exchange go on, so the engine is asked again until it has no
        // more output. Output that arrives with a result of 10 or above is not collected.
        while (r < 10 && !reply.empty()) {
            out += reply;
            r = run(INS_TLS_HANDSHAKE, "", reply, id);
        }
        return r;
    }

    // The whole first handshake with server. Returns the result that ended it.
    uint8_t connect(testserver &server, uint8_t id = 0)
    {
        bytes reply;
        uint8_t r = run(INS_TLS_OPEN, "", reply, id);
        if (r != 0)
            return r;
        // With no record to process, this call yields the ClientHello and asks for the server's
        // answer.
        r = run(INS_TLS_HANDSHAKE, "", reply, id);
        if (r != TLSR_WANT_RECORD)
            return r;
        server.put(reply);
        return pump(server, id);
    }

    // Shuttles records until the handshake ends one way or the other.
    uint8_t pump(testserver &server, uint8_t id = 0)
    {
        for (int round = 0; round < 20; ++round) {
            server.step();
            bytes fromserver = server.take();
            // 255 reports a server that has nothing to say while the token still waits, and 254
            // below reports twenty rounds without an end. Both come from this helper, not from the
            // engine.
            if (fromserver.empty())
                return 255;
            bytes toserver;
            for (const bytes &rec : records(fromserver)) {
                uint8_t r = handshakerecord(rec, toserver, id);
                if (r != TLSR_WANT_RECORD && r != TLSR_MORE_OUTPUT) {
                    // The token's last output is delivered before returning, so that a test can
                    // look at the server's final state.
                    server.put(toserver);
                    server.step();
                    return r;
                }
            }
            server.put(toserver);
        }
        return 254;
    }

    // Five bytes go ahead of the plaintext, as many as a TLS record header has. They are not part
    // of the message: the server reads back plain alone.
    bytes encrypt(const bytes &plain, uint8_t id = 0)
    {
        bytes reply;
        EXPECT_EQ(run(INS_TLS_ENCRYPT, bytes(5, '\0') + plain, reply, id), TLSR_OK);
        return reply;
    }

    tlsengine engine;
    tlsidentity identity;
    uint8_t buffer[TOKEN_REPLY_MAX - 2];
};

TEST(tlsengine, handshakeresultsfromwhatreallyhappened)
{
    const pki &k = thepki();
    struct row {
        const char *why;
        serveroptions server;
        uint8_t want;
    } rows[] = {
        {"good server, client certificate asked for and given", {k.server, "ALL:@SECLEVEL=0", k.root}, TLSR_OK},
        {"issuer the token does not hold", {k.untrusted}, TLSR_SERVER_UNTRUSTED},
        {"expired server certificate", {k.expired}, TLSR_SERVER_EXPIRED},
        {"certificate for another name", {k.misnamed}, TLSR_SERVER_VERIFY},
        {"signature does not match the issuer's key", {k.badsignature}, TLSR_SERVER_SIGNATURE},
        {"server key too weak for the chain check", {k.weakkey, "ALL:@SECLEVEL=0", nullptr, false, 3}, TLSR_SERVER_VERIFY},
        {"server offers only suites the token refuses", {k.server, "CAMELLIA128-SHA:@SECLEVEL=0"}, TLSR_NO_CIPHER},
        {"server does not know the name sent in SNI", {k.server, "ALL:@SECLEVEL=0", nullptr, true}, TLSR_UNKNOWN_NAME},
        {"server does not trust the client's issuer", {k.server, "ALL:@SECLEVEL=0", k.stranger}, TLSR_CLIENT_UNVERIFIED},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.why);
        // A new token and server for each row keep the handshake count starting at zero.
        token t;
        testserver server(r.server);
        EXPECT_EQ(t.connect(server), r.want);
        if (r.want == TLSR_OK) {
            // Holds because the one row expecting TLSR_OK also requests a client certificate. A
            // successful row without a client CA would fail here.
            EXPECT_TRUE(server.sawclientcert());
            EXPECT_EQ(SSL_version(server.ssl), TLS1_VERSION);
            EXPECT_EQ(t.engine.handshakes(), 1);
        } else {
            EXPECT_EQ(t.engine.handshakes(), 0);
        }
    }
}

// Alerts a real server sends about the client's certificate, which the test servers here
// cannot be made to send, each with the page-selecting result the user must get.
TEST(tlsengine, serveralertsaboutthetoken)
{
    struct row {
        int alert; // RFC 5246 7.2 description
        // How far the handshake had come when the alert arrived. Alert 40 shows why it matters:
        // before ServerHello it means no common cipher, after a certificate request a missing
        // client certificate, and between the two an internal error.
        bool afterhello, afterrequest;
        uint8_t want;
    } rows[] = {
        {40, false, false, TLSR_NO_CIPHER},           // handshake_failure before ServerHello
        {71, false, false, TLSR_NO_CIPHER},           // insufficient_security
        {40, true, true, TLSR_CLIENT_CERT_MISSING},   // refused after asking for a certificate
        {40, true, false, TLSR_INTERNAL},
        {41, true, true, TLSR_CLIENT_CERT_MISSING},   // no_certificate (SSL 3.0)
        {43, true, true, TLSR_CLIENT_CONTAINER},      // unsupported_certificate
        {42, true, true, TLSR_CLIENT_CORRUPT},        // bad_certificate
        {45, true, true, TLSR_CLIENT_EXPIRED},        // certificate_expired
        {44, true, true, TLSR_CLIENT_REVOKED},        // certificate_revoked
        {46, true, true, TLSR_CLIENT_UNVERIFIED},     // certificate_unknown
        {48, true, true, TLSR_CLIENT_UNVERIFIED},     // unknown_ca
        {112, false, false, TLSR_UNKNOWN_NAME},       // unrecognized_name
        {20, true, true, TLSR_BAD_MAC},               // bad_record_mac
        {70, false, false, TLSR_INTERNAL},            // protocol_version
    };
    for (const row &r : rows) {
        SCOPED_TRACE("alert " + std::to_string(r.alert));
        EXPECT_EQ(alertresult(r.alert, r.afterhello, r.afterrequest), r.want);
    }
}

TEST(tlsengine, refusesbeforeloginandwithoutausableclientkey)
{
    token t;
    bytes reply;
    t.identity.loggedin = false;
    EXPECT_EQ(t.run(INS_TLS_OPEN, "", reply), TLSR_NOT_LOGGED_IN);
    EXPECT_EQ(t.run(INS_TLS_HANDSHAKE, "", reply), TLSR_FAILED) << "a refused channel stays closed";

    t.identity.loggedin = true;
    t.identity.clientkeypem = keypem(testkey(2)); // not the certificate's key
    testserver server({thepki().server});
    EXPECT_EQ(t.connect(server), TLSR_CLIENT_CERT_BAD);

    // A second token, so the failed attempts above cannot influence the result.
    token u;
    u.identity.gatehost.clear();
    EXPECT_EQ(u.run(INS_TLS_OPEN, "", reply), TLSR_REFUSED) << "no name to check the server against";
    // The gate name is still empty, yet the result is TLSR_FAILED and not TLSR_REFUSED: valid ids
    // are 0 to 3, and a wrong one is reported ahead of the missing name.
    EXPECT_EQ(u.run(INS_TLS_OPEN, "", reply, 4), TLSR_FAILED) << "only four channels";
}

TEST(tlsengine, sendsservernameofthechannelsserver)
{
    token t;
    // The certificate's name is given to the aux channel and a different one to the gate, so using
    // the wrong field fails in both halves.
    t.identity.auxhost = GATE; // the aux channel checks against auxhost
    t.identity.gatehost = "other.test";
    testserver aux({thepki().server});
    EXPECT_EQ(t.connect(aux, 3), TLSR_OK);
    EXPECT_STREQ(SSL_get_servername(aux.ssl, TLSEXT_NAMETYPE_host_name), GATE);
    testserver gate({thepki().server});
    EXPECT_EQ(t.connect(gate, 0), TLSR_SERVER_VERIFY) << "channel 0 expects gatehost";
}

TEST(tlsengine, recordsbothways)
{
    token t;
    testserver server({thepki().server});
    ASSERT_EQ(t.connect(server), TLSR_OK);

    // 16384 bytes is the most plaintext a TLS record may carry. The repeating alphabet makes lost
    // or reordered pieces visible.
    bytes big(16384, 'x');
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>('a' + i % 26);
    bytes wire = t.encrypt(big);
    for (const bytes &rec : records(wire))
        EXPECT_EQ(rec[1], 3) << "record version 3.1";
    // The bound covers the whole output, however many records it is split into: at most 16384 +
    // 128 = 16512 bytes.
    EXPECT_LE(wire.size(), big.size() + 128) << "the gateway keeps 128 bytes for record overhead";
    server.put(wire);
    EXPECT_EQ(server.readall(), big);

    server.send("HTTP/1.1 200 OK\r\n\r\nhello");
    bytes got, reply;
    // The engine takes one record per command. OpenSSL may send an empty record ahead of CBC data
    // in TLS 1.0, so the pieces are joined before comparing.
    for (const bytes &rec : records(server.take())) {
        ASSERT_EQ(t.run(INS_TLS_DECRYPT, rec, reply), TLSR_OK);
        got += reply;
    }
    EXPECT_EQ(got, "HTTP/1.1 200 OK\r\n\r\nhello");

    // One byte above the record limit must be refused, not split.
    bytes toolong(16385, 'y');
    EXPECT_EQ(t.run(INS_TLS_ENCRYPT, bytes(5, '\0') + toolong, reply), TLSR_FAILED);
}

TEST(tlsengine, damagedrecords)
{
    {
        SCOPED_TRACE("a damaged application record ends the channel");
        token t;
        testserver server({thepki().server});
        ASSERT_EQ(t.connect(server), TLSR_OK);
        server.send("payload");
        std::vector<bytes> recs = records(server.take());
        ASSERT_FALSE(recs.empty());
        bytes &last = recs.back();
        // The change lies in the encrypted part. The header and its length stay correct, so the
        // integrity check has to catch it.
        last[last.size() - 3] ^= 0x40;
        bytes reply;
        uint8_t r = 0;
        // Records before the damaged one may decrypt normally, so only the last result is kept.
        for (const bytes &rec : recs)
            r = t.run(INS_TLS_DECRYPT, rec, reply);
        EXPECT_EQ(r, TLSR_FAILED);
    }
    {
        SCOPED_TRACE("a damaged Finished fails the handshake as a bad MAC");
        token t;
        testserver server({thepki().server});
        bytes reply, out;
        // The handshake is driven by hand here because connect would run past the server's last
        // records, the ones to be damaged.
        ASSERT_EQ(t.run(INS_TLS_OPEN, "", reply), TLSR_OK);
        ASSERT_EQ(t.run(INS_TLS_HANDSHAKE, "", reply), TLSR_WANT_RECORD);
        server.put(reply);
        server.step();
        for (const bytes &rec : records(server.take()))
            ASSERT_LT(t.handshakerecord(rec, out), 10);
        server.put(out);
        server.step();
        std::vector<bytes> finish = records(server.take()); // ChangeCipherSpec, Finished
        ASSERT_EQ(finish.size(), 2u);
        // Flips a bit in the encrypted Finished and leaves ChangeCipherSpec whole, so the first
        // record is still accepted and the second fails.
        finish[1][finish[1].size() - 1] ^= 0x01;
        out.clear();
        EXPECT_EQ(t.handshakerecord(finish[0], out), TLSR_WANT_RECORD);
        EXPECT_EQ(t.handshakerecord(finish[1], out), TLSR_BAD_MAC);
    }
}

TEST(tlsengine, closenotifyandclose)
{
    token t;
    testserver server({thepki().server});
    ASSERT_EQ(t.connect(server), TLSR_OK);
    // Writes the close_notify alert and returns without waiting for the token's answer.
    SSL_shutdown(server.ssl);
    bytes reply;
    std::vector<bytes> recs = records(server.take());
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(t.run(INS_TLS_DECRYPT, recs[0], reply), TLSR_CLOSED);

    EXPECT_EQ(t.run(INS_TLS_CLOSE, "", reply), TLSR_OK);
    // Five leading bytes and one byte of plaintext form a proper request, so the closed channel is
    // the only reason to fail.
    EXPECT_EQ(t.run(INS_TLS_ENCRYPT, bytes(6, '\0'), reply), TLSR_FAILED) << "closed channel";
}

TEST(tlsengine, serverasksforrenegotiation)
{
    token t;
    testserver server({thepki().server});
    ASSERT_EQ(t.connect(server), TLSR_OK);
    // This only marks the session; the handshake call after it produces the record.
    ASSERT_EQ(SSL_renegotiate(server.ssl), 1);
    SSL_do_handshake(server.ssl); // writes the HelloRequest
    std::vector<bytes> recs = records(server.take());
    ASSERT_EQ(recs.size(), 1u);
    bytes reply;
    // The request arrives as an ordinary record on an open channel, so the decrypt command reports
    // it, with no plaintext.
    EXPECT_EQ(t.run(INS_TLS_DECRYPT, recs[0], reply), TLSR_RENEGOTIATE);
    EXPECT_TRUE(reply.empty());

    // Unlike TLSR_OK from INS_TLS_OPEN, which connect follows with an empty handshake command,
    // this reply already holds the ClientHello. It goes to the server before pump takes over.
    ASSERT_EQ(t.run(INS_TLS_RENEGOTIATE, "", reply), TLSR_OK);
    ASSERT_FALSE(reply.empty()) << "the new ClientHello";
    server.put(reply);
    EXPECT_EQ(t.pump(server), TLSR_OK);
    // The count adds up over the channel's life: the first handshake and the renewed one.
    EXPECT_EQ(t.engine.handshakes(), 2);

    // Data sent after the second handshake shows that both sides switched to the new keys.
    server.put(t.encrypt("after"));
    EXPECT_EQ(server.readall(), "after");
}

} // namespace
