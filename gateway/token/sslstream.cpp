#include "gateway/token/sslstream.h"

#include "common/netio.h"
#include "gateway/http/proxyreply.h"
#include "gateway/token/gatesettings.h"
#include "gateway/token/pages.h"
#include "gateway/token/sslrecord.h"
#include "gateway/token/tokenresults.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace {

int64_t nowms()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

sslstream::~sslstream()
{
    closewatched(sock);
}

uint8_t sslstream::command(uint8_t ins, uint16_t datalen, bool wantreply)
{
    replylen = wantreply ? SSL_REPLY_WANTED : 0;
    if (device == nullptr) {
        replylen = 0;
        return TOKEN_TRANSPORT_FAILURE;
    }
    uint8_t r = device->exchange(ins, wantreply ? replybuf : nullptr, replylen, work, datalen);
    if (!wantreply || r == TOKEN_TRANSPORT_FAILURE || replylen > SSL_REPLY_WANTED)
        replylen = 0;
    return r;
}

uint8_t sslstream::commandid(uint8_t ins, bool wantreply)
{
    work[0] = id;
    return command(ins, 1, wantreply);
}

bool sslstream::queuereply()
{
    if (replylen > SSL_BUFFER - gateout)
        return false;
    std::memcpy(gateoutbuf + gateout, replybuf, replylen);
    gateout += replylen;
    return true;
}

void sslstream::consume(char *buffer, int &count, int n)
{
    std::memmove(buffer, buffer + n, static_cast<size_t>(count - n));
    count -= n;
}

void sslstream::servepage(int page)
{
    int n = makepagereply(tobrowserbuf, SSL_BUFFER, page);
    tobrowser = n;
    closechannel(true);
}

void sslstream::closechannel(bool failed)
{
    closewatched(sock);
    socketend = sockend::NONE;
    gateout = 0;
    frombrowser = 0;
    // The token is told in every state, idle and failed included: what it holds for the
    // channel is not ours to guess, and a command too many costs it nothing. It is told in
    // the next token work, which comes before any new session's INS_TLS_OPEN.
    if (failed) {
        state = sslstate::FAILED;
        gatein = 0;
        closedue = true;
    } else if (gatein == 0 && tobrowser == 0) {
        closedue = true;
        state = sslstate::IDLE;
    } else {
        state = sslstate::DRAINING;
    }
}

void sslstream::open(int channelid)
{
    id = static_cast<uint8_t>(channelid);
    leaseunsent = true;
    leaseretried = false;
    if (state == sslstate::FAILED && tobrowser == 0)
        state = sslstate::IDLE;
    // Leased again before it noticed it had nothing left: what it holds belongs to the
    // lease before, and the new request must not be swallowed by write().
    if (state == sslstate::DRAINING) {
        gatein = tobrowser = 0;
        closechannel(false);
    }
    if (state != sslstate::IDLE)
        return; // a connected channel is reused as it is
    gatesettings s;
    readgatesettings(s);
    uint32_t addr = s.proxyenabled ? s.proxyaddr : id == 3 ? s.auxaddr : s.gateaddr;
    if (addr == 0) {
        servepage(PAGE_0230);
        return;
    }
    uint16_t port = s.proxyenabled ? static_cast<uint16_t>(s.proxyport) : serverport;
    sock = netio::connectnb(addr, port);
    if (sock < 0)
        return; // stays idle; the browser connection sees write() 0 while idle and closes
    gatein = gateout = frombrowser = 0;
    passes = 0;
    protectafter = 0;
    arrived = false;
    if (s.proxyenabled) {
        const char *host = id == 3 ? s.auxhost : s.gatehost;
        int n = std::snprintf(gateoutbuf, SSL_BUFFER, "CONNECT %s:443 HTTP/1.0%s\r\n\r\n", host,
                              s.proxyauthheader);
        gateout = std::clamp(n, 0, SSL_BUFFER - 1);
        state = sslstate::PROXY_CONNECT;
    } else {
        state = sslstate::TCP_READY;
    }
}

void sslstream::reset(bool force)
{
    if (gateout == 0 && tobrowser == 0 && frombrowser == 0 && gatein == 0 && force == 0)
        return;
    gateout = tobrowser = frombrowser = gatein = 0;
    protectafter = 0;
    close();
}

int sslstream::write(const char *data, int len)
{
    if (state == sslstate::FAILED || state == sslstate::DRAINING)
        return len; // the channel has ended: the bytes are taken and dropped
    if (state != sslstate::OPEN || len <= 0)
        return 0;
    int n = std::min(len, SSL_BUFFER - frombrowser);
    std::memcpy(frombrowserbuf + frombrowser, data, static_cast<size_t>(n));
    frombrowser += n;
    return n;
}

bool sslstream::flowing() const
{
    return state == sslstate::RENEGOTIATE_WAIT || state == sslstate::RENEGOTIATE || state == sslstate::OPEN || state == sslstate::DRAINING;
}

int sslstream::canread()
{
    // As read() answers: a lease starting over on a new connection holds its request and
    // is not at its end, though no reply can flow yet.
    if (tobrowser > 0)
        return 1;
    return flowing() || frombrowser > 0 ? 0 : -1;
}

int sslstream::canwrite()
{
    if (state == sslstate::OPEN)
        return frombrowser < SSL_BUFFER ? 1 : 0;
    return state == sslstate::FAILED || state == sslstate::DRAINING || state == sslstate::IDLE ? 1 : 0;
}

int sslstream::read(char *buffer, int len)
{
    // A lease starting over on a new connection still has its request to send.
    if (!flowing() && tobrowser == 0 && frombrowser == 0)
        return -1;
    int n = std::min(std::max(len, 0), tobrowser);
    std::memcpy(buffer, tobrowserbuf, static_cast<size_t>(n));
    consume(tobrowserbuf, tobrowser, n);
    return n;
}

void sslstream::starthandshake()
{
    switch (openresult(commandid(INS_TLS_OPEN, false))) {
    case openaction::START:
        break;
    case openaction::NOT_LOGGED_IN:
        servepage(PAGE_0240);
        return;
    case openaction::FAIL:
        closechannel(true);
        return;
    }
    uint8_t r = commandid(INS_TLS_HANDSHAKE, true);
    state = sslstate::HANDSHAKE;
    // The first command's result counts like any other handshake result: a token that
    // cannot even start (its own certificate unusable, a transport failure) must not leave
    // the channel waiting for a server that waits for it.
    handshakestep next = handshakeresult(r);
    if (next.action == handshakeaction::PAGE) {
        servepage(next.page);
        return;
    }
    if (next.action == handshakeaction::QUIET_CLOSE || !queuereply())
        close();
}

void sslstream::renegotiate()
{
    state = sslstate::RENEGOTIATE;
    uint8_t r = commandid(INS_TLS_RENEGOTIATE, true);
    // A renegotiation that yields nothing to send (refused, failed, the token gone) would
    // leave the server and the browser waiting for each other with no timer to end it.
    if (renegotiateresult(r) != renegotiateaction::GOES_ON || replylen == 0 || !queuereply())
        close();
}

void sslstream::tokenwork()
{
    ++passes;
    tellclosed();
    if (socketend != sockend::NONE)
        connectionended();
    if (state == sslstate::PROXY_CONNECT && arrived) {
        arrived = false;
        if (tobrowser == 0)
            checkproxy();
    }
    if (state == sslstate::RENEGOTIATE_WAIT && gateout == 0 && gatein == 0)
        renegotiate();
    if (state == sslstate::TCP_READY)
        starthandshake();
    if (tobrowser == 0 && state != sslstate::PROXY_CONNECT && state != sslstate::IDLE && state != sslstate::FAILED) {
        handlerecords();
        finishdraining();
    }
    // A retry that was put off goes as soon as its time has come; fresh plaintext is
    // gathered first.
    if (protectdue() && (protectafter != 0 || frombrowser > GATHER_BYTES || passes > GATHER_PASSES)) {
        passes = 0;
        protect();
    }
    tellclosed(); // a channel that ended in this work tells the token now, not a cycle later
}

void sslstream::tellclosed()
{
    if (!closedue)
        return;
    closedue = false;
    commandid(INS_TLS_CLOSE, false);
}

void sslstream::connectionended()
{
    const bool error = socketend == sockend::ERROR;
    socketend = sockend::NONE;
    if (state == sslstate::PROXY_CONNECT)
        proxyended(error);
    else
        close();
}

void sslstream::addfds(socketset &sets)
{
    if (state == sslstate::IDLE || state == sslstate::DRAINING || state == sslstate::FAILED || sock < 0)
        return;
    // A full gate-in buffer stops reading until the token has taken a record; so does a
    // whole record waiting behind plaintext the leaseholder has not read (an interim reply
    // while the request is still going out): more bytes could not be used before it, and
    // watching the socket would only wake the loop for nothing.
    bool recordwaits = tobrowser > 0 &&
                       recordlength(reinterpret_cast<const unsigned char *>(gateinbuf), static_cast<size_t>(gatein)) != 0;
    if (gatein < SSL_BUFFER && !recordwaits)
        sets.addread(sock);
    sets.addexcept(sock);
    if (gateout > 0)
        sets.addwrite(sock);
}

void sslstream::protect()
{
    if (state != sslstate::OPEN)
        return;
    int n = std::min({frombrowser, PROTECT_MAX, SSL_BUFFER - PROTECT_OVERHEAD - gateout});
    if (n <= 0)
        return;
    std::memset(work, 0, 5);
    std::memcpy(work + 5, frombrowserbuf, static_cast<size_t>(n));
    work[5 + n] = id;
    uint8_t r = command(INS_TLS_ENCRYPT, static_cast<uint16_t>(n + 6), true);
    switch (encryptresult(r)) {
    case encryptaction::DONE:
        // A token whose records outgrow the room kept for them ends the channel rather
        // than overfill gate-out.
        if (!queuereply()) {
            close();
            return;
        }
        consume(frombrowserbuf, frombrowser, n);
        leaseunsent = false;
        protectafter = 0;
        break;
    case encryptaction::KEEP:
        // The token will take it later: later is a clock deadline, not the next pass.
        protectafter = nowms() + PROTECT_RETRY_MS;
        break;
    case encryptaction::START_OVER:
        // Once: a second loss, or a request part of which went out, ends the channel.
        if (leaseunsent && !leaseretried && gateout == 0 && gatein == 0 && tobrowser == 0) {
            startover();
            break;
        }
        close();
        break;
    case encryptaction::QUIET_CLOSE:
        close();
        break;
    }
}

void sslstream::startover()
{
    int held = frombrowser;
    closechannel(false);
    open(id);
    leaseretried = true;
    // open() begins every connection empty; the held bytes are still at the buffer's front.
    if (state == sslstate::PROXY_CONNECT || state == sslstate::TCP_READY)
        frombrowser = held;
}

void sslstream::handshakerecord(int n)
{
    std::memcpy(work, gateinbuf, static_cast<size_t>(n));
    work[n] = id;
    uint8_t r = command(INS_TLS_HANDSHAKE, static_cast<uint16_t>(n + 1), true);
    handshakestep next = handshakeresult(r);
    while (next.more && replylen > 0) {
        if (!queuereply()) {
            close(); // as on a token failure: the record stays and drains
            return;
        }
        next = handshakeresult(commandid(INS_TLS_HANDSHAKE, true));
    }
    switch (next.action) {
    case handshakeaction::DONE:
        state = sslstate::OPEN;
        break;
    case handshakeaction::RECONNECT:
        reset(true);
        open(id);
        return;
    case handshakeaction::QUIET_CLOSE:
        close();
        return;
    case handshakeaction::PAGE:
        servepage(next.page);
        return;
    case handshakeaction::CONTINUE:
        break;
    }
    consume(gateinbuf, gatein, n);
}

void sslstream::decryptrecord(int n)
{
    std::memcpy(work, gateinbuf, static_cast<size_t>(n));
    work[n] = id;
    uint8_t r = command(INS_TLS_DECRYPT, static_cast<uint16_t>(n + 1), true);
    switch (decryptresult(r)) {
    case decryptaction::DONE:
        // Data on a kept connection that nobody has leased answers no request: keeping it
        // would hand it to the next lease as that request's reply, and holding it would
        // keep the loop busy for nobody. The connection ends, as a browser ends it.
        if (!inuse && replylen > 0) {
            reset(true);
            return;
        }
        std::memcpy(tobrowserbuf, replybuf, replylen);
        tobrowser = replylen;
        break;
    case decryptaction::RENEGOTIATE:
        // Only a channel whose socket is open can renegotiate; a draining one consumes the
        // request like any other record and ends when nothing is left.
        if (state != sslstate::DRAINING)
            state = sslstate::RENEGOTIATE_WAIT;
        break;
    case decryptaction::QUIET_CLOSE:
        gatein = 0;
        close();
        return;
    case decryptaction::CONSUMED:
        break;
    }
    consume(gateinbuf, gatein, n);
}

void sslstream::handlerecord(int n)
{
    if (state == sslstate::HANDSHAKE || state == sslstate::RENEGOTIATE)
        handshakerecord(n);
    else if (state == sslstate::RENEGOTIATE_WAIT || state == sslstate::OPEN || state == sslstate::DRAINING)
        decryptrecord(n);
}

void sslstream::checkproxy()
{
    const proxyverdict verdict = proxyreply(gateinbuf, static_cast<size_t>(gatein), SSL_BUFFER);
    if (verdict == proxyverdict::ACCEPTED) {
        gatein = 0;
        state = sslstate::TCP_READY;
    } else if (verdict == proxyverdict::REFUSED) {
        servepage(PAGE_0210);
    }
}

void sslstream::sockended(bool error)
{
    // What the proxy sent before the connection broke comes first: a refusal followed by a
    // reset (a 407, then the proxy's close) is a refusal, not a broken proxy.
    while (state == sslstate::PROXY_CONNECT && gatein < SSL_BUFFER) {
        netio::iosize got = netio::recvsome(sock, gateinbuf + gatein, static_cast<size_t>(SSL_BUFFER - gatein));
        if (got <= 0)
            break;
        gatein += static_cast<int>(got);
    }
    closewatched(sock);
    socketend = error ? sockend::ERROR : sockend::CLOSE;
}

void sslstream::proxyended(bool error)
{
    if (proxyrefused(gateinbuf, static_cast<size_t>(gatein))) {
        servepage(PAGE_0210);
    } else if (error) {
        servepage(PAGE_0200);
    } else {
        gatein = 0; // what came is no TLS record: nothing to drain
        close();    // closed without a refusal: as any peer that closes
    }
}

void sslstream::handlerecords()
{
    for (;;) {
        int n = recordlength(reinterpret_cast<const unsigned char *>(gateinbuf), static_cast<size_t>(gatein));
        if (n == 0)
            return;
        if (n < 0) {
            servepage(PAGE_0010);
            return;
        }
        bool first = state == sslstate::HANDSHAKE;
        handlerecord(n);
        // All records of the first handshake go in one pass; afterwards one record per
        // pass, and only once the browser has taken the plaintext before it.
        if (!first || state != sslstate::HANDSHAKE)
            return;
    }
}

void sslstream::finishdraining()
{
    if (state != sslstate::DRAINING || tobrowser > 0)
        return;
    if (recordlength(reinterpret_cast<const unsigned char *>(gateinbuf), static_cast<size_t>(gatein)) != 0)
        return;
    // What is left is at most the start of a record the server never finished.
    gatein = 0;
    closechannel(false);
}

void sslstream::handlefds(socketset &sets)
{
    if (sock < 0)
        return;
    if (sets.isexcept(sock)) {
        sockended(true);
        return;
    }
    if (sets.iswrite(sock) && gateout > 0) {
        netio::iosize sent = netio::sendsome(sock, gateoutbuf, static_cast<size_t>(gateout));
        if (sent < 0) {
            sockended(false);
            return;
        }
        consume(gateoutbuf, gateout, static_cast<int>(sent));
    }
    if (sets.isread(sock) && gatein < SSL_BUFFER) {
        netio::iosize got = netio::recvsome(sock, gateinbuf + gatein, static_cast<size_t>(SSL_BUFFER - gatein));
        if (got == 0 || got == -1) {
            sockended(got == -1);
            return;
        }
        if (got > 0) {
            gatein += static_cast<int>(got);
            arrived = true;
        }
    }
}

bool sslstream::protectdue() const
{
    return frombrowser > 0 && (protectafter == 0 || nowms() >= protectafter);
}

int sslstream::deadlinems()
{
    if (state != sslstate::OPEN || frombrowser == 0 || protectafter == 0)
        return -1;
    int64_t left = protectafter - nowms();
    return left <= 0 ? 0 : static_cast<int>(std::min<int64_t>(left, PROTECT_RETRY_MS));
}

bool sslstream::haspending()
{
    if (closedue || socketend != sockend::NONE)
        return true; // the token is told, or the end is taken in, in the next token work
    if (state == sslstate::TCP_READY || (state == sslstate::RENEGOTIATE_WAIT && gateout == 0 && gatein == 0))
        return true; // token work due in the next tokenwork
    if (state == sslstate::PROXY_CONNECT && arrived && tobrowser == 0)
        return true; // the proxy's reply is read in the next token work
    if (state == sslstate::OPEN && protectdue() && gateout < SSL_BUFFER - PROTECT_OVERHEAD)
        return true; // gathering counts passes, not milliseconds
    if (tobrowser == 0 && state != sslstate::PROXY_CONNECT && state != sslstate::IDLE && state != sslstate::FAILED) {
        int n = recordlength(reinterpret_cast<const unsigned char *>(gateinbuf), static_cast<size_t>(gatein));
        if (n != 0 || state == sslstate::DRAINING)
            return true;
    }
    return false;
}
