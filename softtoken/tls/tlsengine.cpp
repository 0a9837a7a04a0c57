// Four TLS client sessions run over memory BIOs: the gateway hands in the server's records
// one at a time and sends on whatever records the session produced, so no socket is ever
// seen here.
#include "softtoken/tls/tlsengine.h"

#include "common/tokenproto.h"
#include "softtoken/tls/tlscontext.h"
#include "softtoken/tls/tlsresults.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

namespace {

constexpr int CHANNELS = 4;
constexpr int AUX_ID = 3;
// The most plaintext one INS_TLS_ENCRYPT may carry: one full record.
constexpr size_t PLAINTEXT_MAX = 16384;
constexpr size_t ENCRYPT_RESERVED = 5;

struct channel {
    SSL *ssl = nullptr;
    BIO *fromserver = nullptr; // owned by ssl
    BIO *toserver = nullptr;   // owned by ssl
    handshakefailure seen;     // what the message callback noticed
    bool renegrequested = false;
    bool handshaking = false;
    bool dead = false;         // a fatal error ended the session; only CLOSE helps
};

void dropchannel(channel &ch)
{
    SSL_free(ch.ssl);
    ch = channel{};
}

// Records what the server said, as it is parsed: the ServerHello and CertificateRequest
// tell a refused cipher from a refused client certificate, fatal alerts name the failure
// exactly, and a HelloRequest is how a server asks for a new handshake.
void watchmessages(int writep, int, int contenttype, const void *buf, size_t len, SSL *, void *arg)
{
    auto &ch = *static_cast<channel *>(arg);
    auto *b = static_cast<const unsigned char *>(buf);
    if (writep || len < 1)
        return;
    if (contenttype == SSL3_RT_HANDSHAKE) {
        if (b[0] == SSL3_MT_SERVER_HELLO)
            ch.seen.sawserverhello = true;
        else if (b[0] == SSL3_MT_CERTIFICATE_REQUEST)
            ch.seen.sawcertrequest = true;
        else if (b[0] == SSL3_MT_HELLO_REQUEST && !ch.handshaking)
            ch.renegrequested = true;
    } else if (contenttype == SSL3_RT_ALERT && len >= 2 && b[0] == SSL3_AL_FATAL) {
        ch.seen.alertreceived = b[1];
    }
}

// Moves up to cap bytes of the session's output into reply.
size_t takeoutput(channel &ch, uint8_t *reply, size_t cap)
{
    size_t pending = BIO_ctrl_pending(ch.toserver);
    size_t n = std::min(pending, cap);
    if (n == 0)
        return 0;
    int got = BIO_read(ch.toserver, reply, static_cast<int>(n));
    return got > 0 ? static_cast<size_t>(got) : 0;
}

void discardoutput(channel &ch)
{
    (void)BIO_reset(ch.toserver);
}

bool feed(channel &ch, const uint8_t *record, size_t len)
{
    return len == 0 || BIO_write(ch.fromserver, record, static_cast<int>(len)) == static_cast<int>(len);
}

uint8_t failhandshake(channel &ch)
{
    unsigned long err = ERR_peek_error();
    ch.seen.reasonlib = ERR_GET_LIB(err);
    ch.seen.reason = ERR_GET_REASON(err);
    ch.seen.verifyresult = SSL_get_verify_result(ch.ssl);
    ERR_clear_error();
    ch.dead = true;
    discardoutput(ch);
    return handshakeresult(ch.seen);
}

} // namespace

struct tlsengine::impl {
    channel channels[CHANNELS];
    SSL_CTX *ctx = nullptr;
    std::string ctxkey;
    bool clientusable = false;
    std::atomic<int> handshakes{0};

    ~impl()
    {
        for (channel &ch : channels)
            dropchannel(ch);
        SSL_CTX_free(ctx);
    }

    bool ensurecontext(const tlsidentity &identity)
    {
        std::string key = tlscontextkey(identity);
        if (ctx != nullptr && key == ctxkey)
            return true;
        SSL_CTX_free(ctx); // sessions still open keep their own reference
        ctx = maketlscontext(identity, clientusable);
        ctxkey = ctx != nullptr ? key : std::string();
        return ctx != nullptr;
    }

    uint8_t open(channel &ch, int id, const tlsidentity &identity)
    {
        dropchannel(ch);
        if (!identity.loggedin)
            return TLSR_NOT_LOGGED_IN;
        const std::string &host = id == AUX_ID ? identity.auxhost : identity.gatehost;
        // Without a name there is nothing to check the server's certificate against.
        if (host.empty() || !ensurecontext(identity))
            return TLSR_REFUSED;
        ch.ssl = SSL_new(ctx);
        ch.fromserver = BIO_new(BIO_s_mem());
        ch.toserver = BIO_new(BIO_s_mem());
        if (ch.ssl == nullptr || ch.fromserver == nullptr || ch.toserver == nullptr) {
            BIO_free(ch.fromserver);
            BIO_free(ch.toserver);
            ch.fromserver = ch.toserver = nullptr;
            dropchannel(ch);
            return TLSR_REFUSED;
        }
        BIO_set_mem_eof_return(ch.fromserver, -1); // an empty BIO means "wait", not EOF
        SSL_set_bio(ch.ssl, ch.fromserver, ch.toserver);
        SSL_set_connect_state(ch.ssl);
        SSL_set_msg_callback(ch.ssl, watchmessages);
        SSL_set_msg_callback_arg(ch.ssl, &ch);
        SSL_set_hostflags(ch.ssl, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
        SSL_set_tlsext_host_name(ch.ssl, host.c_str());
        SSL_set1_host(ch.ssl, host.c_str());
        ch.dead = !clientusable;
        ch.handshaking = true;
        ERR_clear_error();
        return TLSR_OK;
    }

    uint8_t handshake(channel &ch, const uint8_t *record, size_t len, uint8_t *reply, size_t cap,
                      size_t &replylen)
    {
        if (!clientusable && ch.dead)
            return TLSR_CLIENT_CERT_BAD;
        if (ch.dead || !feed(ch, record, len))
            return TLSR_FAILED;
        if (ch.handshaking) {
            int r = SSL_do_handshake(ch.ssl);
            if (r == 1) {
                ch.handshaking = false;
                ++handshakes;
            } else {
                int e = SSL_get_error(ch.ssl, r);
                if (e != SSL_ERROR_WANT_READ && e != SSL_ERROR_WANT_WRITE)
                    return failhandshake(ch);
            }
        }
        replylen = takeoutput(ch, reply, cap);
        if (!ch.handshaking)
            return TLSR_OK;
        return BIO_ctrl_pending(ch.toserver) > 0 ? TLSR_MORE_OUTPUT : TLSR_WANT_RECORD;
    }

    uint8_t decrypt(channel &ch, const uint8_t *record, size_t len, uint8_t *reply, size_t cap,
                    size_t &replylen)
    {
        if (ch.dead || ch.handshaking || !feed(ch, record, len))
            return TLSR_FAILED;
        size_t total = 0;
        while (total < cap) {
            int r = SSL_read(ch.ssl, reply + total, static_cast<int>(cap - total));
            if (r > 0) {
                total += static_cast<size_t>(r);
                continue;
            }
            int e = SSL_get_error(ch.ssl, r);
            if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE)
                break;
            ERR_clear_error();
            ch.dead = true;
            return e == SSL_ERROR_ZERO_RETURN ? TLSR_CLOSED : TLSR_FAILED;
        }
        // Records the session produced here (the ClientHello that answers a server's
        // HelloRequest) stay queued: INS_TLS_RENEGOTIATE or the next INS_TLS_ENCRYPT hands
        // them out in order, so no sequence number is ever skipped.
        replylen = total;
        if (ch.renegrequested) {
            ch.renegrequested = false;
            return TLSR_RENEGOTIATE;
        }
        return TLSR_OK;
    }

    uint8_t encrypt(channel &ch, const uint8_t *data, size_t len, uint8_t *reply, size_t cap,
                    size_t &replylen)
    {
        if (ch.dead || ch.handshaking || len < ENCRYPT_RESERVED)
            return TLSR_FAILED;
        const uint8_t *plain = data + ENCRYPT_RESERVED;
        size_t n = len - ENCRYPT_RESERVED;
        if (n > PLAINTEXT_MAX)
            return TLSR_FAILED;
        if (n > 0 && SSL_write(ch.ssl, plain, static_cast<int>(n)) != static_cast<int>(n)) {
            ERR_clear_error();
            ch.dead = true;
            return TLSR_FAILED;
        }
        // The records of one write go out whole or not at all.
        if (BIO_ctrl_pending(ch.toserver) > cap) {
            ch.dead = true;
            return TLSR_FAILED;
        }
        replylen = takeoutput(ch, reply, cap);
        return TLSR_OK;
    }

    uint8_t renegotiate(channel &ch, uint8_t *reply, size_t cap, size_t &replylen)
    {
        if (ch.dead || ch.handshaking)
            return TLSR_FAILED;
        ch.handshaking = true;
        // A server's HelloRequest has usually started the handshake already; its
        // ClientHello waits in the output.
        if (SSL_in_init(ch.ssl)) {
            replylen = takeoutput(ch, reply, cap);
            return TLSR_OK;
        }
        if (SSL_renegotiate(ch.ssl) != 1) {
            ERR_clear_error();
            ch.dead = true;
            return TLSR_FAILED;
        }
        int r = SSL_do_handshake(ch.ssl);
        int e = SSL_get_error(ch.ssl, r);
        if (r != 1 && e != SSL_ERROR_WANT_READ && e != SSL_ERROR_WANT_WRITE)
            return failhandshake(ch);
        replylen = takeoutput(ch, reply, cap);
        return TLSR_OK;
    }
};

tlsengine::tlsengine() : p(new impl) {}

tlsengine::~tlsengine()
{
    delete p;
}

uint8_t tlsengine::command(uint8_t ins, const uint8_t *data, size_t len, uint8_t *reply, size_t replycap,
                           size_t &replylen, const tlsidentity &identity)
{
    replylen = 0;
    if (len < 1 || data[len - 1] >= CHANNELS)
        return TLSR_FAILED;
    int id = data[len - 1];
    channel &ch = p->channels[id];
    size_t body = len - 1; // the id is not part of the record or plaintext
    if (ins == INS_TLS_OPEN)
        return p->open(ch, id, identity);
    if (ins == INS_TLS_CLOSE) {
        dropchannel(ch);
        return TLSR_OK;
    }
    if (ch.ssl == nullptr)
        return TLSR_FAILED;
    switch (ins) {
    case INS_TLS_HANDSHAKE:
        return p->handshake(ch, data, body, reply, replycap, replylen);
    case INS_TLS_DECRYPT:
        return p->decrypt(ch, data, body, reply, replycap, replylen);
    case INS_TLS_ENCRYPT:
        return p->encrypt(ch, data, body, reply, replycap, replylen);
    case INS_TLS_RENEGOTIATE:
        return p->renegotiate(ch, reply, replycap, replylen);
    default:
        return TLSR_FAILED;
    }
}

int tlsengine::handshakes() const
{
    return p->handshakes.load();
}

void tlsengine::resetall()
{
    for (channel &ch : p->channels)
        dropchannel(ch);
}
