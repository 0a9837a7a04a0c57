// A secure channel: carries a browser's HTTP traffic over TLS to the gate (ids 0-2) or the
// auxiliary server (id 3) without holding any key. The channel owns the TCP connection
// (straight to port 443, or through an HTTPS proxy's CONNECT) and moves TLS records; the
// token runs the handshake and protects and opens every record. The connection survives
// between leases, so later requests reuse it. Failures the user must see become one of the
// gateway's error pages in place of the server's reply.
//
// Buffers take data at their end and give it from their front:
//   gate-out     records (or the CONNECT request) waiting for the socket
//   to-browser   plaintext (or an error page) waiting for read()
//   from-browser plaintext taken by write(), waiting to be protected
//   gate-in      bytes from the socket, not yet handed to the token
#pragma once

#include "common/tokenproto.h"
#include "gateway/token/duplexchannel.h"
#include "gateway/token/tokenlink.h"

#include <cstdint>

enum class sslstate {
    IDLE,             // no connection; open() starts one
    PROXY_CONNECT,    // CONNECT queued or sent to the proxy, its reply awaited
    TCP_READY,        // connection to the server (or tunnel) under way; token side not open
    HANDSHAKE,        // first handshake
    RENEGOTIATE_WAIT, // the server asked for a new handshake; waiting for quiet
    RENEGOTIATE,      // second handshake
    OPEN,             // application data flows
    DRAINING,         // socket closed, received or undelivered data still held
    FAILED,           // ended with an error page or a refusal; the page waits for read()
};

inline constexpr int SSL_BUFFER = 32768;
// Plaintext is gathered: protected once more than this waits, or after GATHER_PASSES passes.
inline constexpr int GATHER_BYTES = 8192;
inline constexpr int GATHER_PASSES = 4;
// At most one record's plaintext per INS_TLS_ENCRYPT.
inline constexpr int PROTECT_MAX = 16384;
// Room kept free in gate-out for what the token adds to the plaintext it protects.
inline constexpr int PROTECT_OVERHEAD = 128;
inline constexpr uint16_t SSL_REPLY_WANTED = TOKEN_REPLY_MAX;
// Plaintext the token declined to protect for now is offered again after this long: about
// five passes of a loop that cycles every 10 ms, so a token that keeps declining costs a
// command every 50 ms, not one every pass.
inline constexpr int PROTECT_RETRY_MS = 50;
inline constexpr int GATE_PORT = 443;

class sslstream final : public duplexchannel {
public:
    explicit sslstream(tokenlink *token = nullptr) : device(token) {}
    ~sslstream() override;
    sslstream(const sslstream &) = delete;
    sslstream &operator=(const sslstream &) = delete;

    // The token the exchanges go to (wired by the program before the network thread runs).
    void settoken(tokenlink *token) { device = token; }
    // The server's port on a direct connection: 443 unless a unit test puts a loopback peer
    // elsewhere. Nothing in the program calls it.
    void setserverport(uint16_t port) { serverport = port; }
    // The id the channel's commands carry before its first open: its index in the pool, so
    // that closing a channel never used (a forced reset after new settings) names itself.
    void setchannelid(int channelid) { id = static_cast<uint8_t>(channelid); }

    bool issecure() override { return true; }
    int getid() override { return id; }
    void open(int channelid) override;
    void reset(bool force) override;
    void close() override { closechannel(false); }
    bool isidle() override { return state == sslstate::IDLE; }
    bool isfailed() override { return state == sslstate::FAILED; }
    int write(const char *data, int len) override;
    int read(char *buffer, int len) override;
    void tokenwork() override;
    void addfds(socketset &sets) override;
    void handlefds(socketset &sets) override;
    bool haspending() override;
    int deadlinems() override;
    int canread() override;
    int canwrite() override;

    // State for tests and checks.
    sslstate status() const { return state; }
    int gateoutcount() const { return gateout; }
    int tobrowsercount() const { return tobrowser; }
    int frombrowsercount() const { return frombrowser; }
    int gateincount() const { return gatein; }
    int socket() const { return sock; }

private:
    // One token command with the channel id as its last data byte; the reply lands in
    // replybuf/replylen. Without a token every command fails as a transport failure.
    uint8_t command(uint8_t ins, uint16_t datalen, bool wantreply);
    uint8_t commandid(uint8_t ins, bool wantreply);
    // Appends the last reply to gate-out; false (nothing appended) when it would not fit.
    bool queuereply();
    // The error page goes to the browser in place of the reply; the channel fails.
    void servepage(int page);
    void closechannel(bool failed);
    // The token no longer knows the session (a card that lost power forgets them all):
    // the plaintext of the lease, none of which went out, goes on a new connection.
    void startover();
    void starthandshake();
    void renegotiate();
    // The socket ended (error: an error or reset, else a close): what a proxy still sent is
    // read, and the socket closed; the rest waits for the next token work.
    void sockended(bool error);
    // Token work's side of an ended socket.
    void connectionended();
    // Sends the INS_TLS_CLOSE a close left due, if any.
    void tellclosed();
    // The proxy's connection ended (error: an error or reset, else a close) before it
    // accepted the CONNECT.
    void proxyended(bool error);
    void handlerecord(int n);
    void handshakerecord(int n);
    void decryptrecord(int n);
    void protect();
    void checkproxy();
    void handlerecords();
    // A draining channel with nothing left to deliver gives back its token side.
    void finishdraining();
    // Whether plaintext waits for a protect that is not put off by a declined one.
    bool protectdue() const;
    void consume(char *buffer, int &count, int n);
    // States in which read() waits for more rather than reporting the end.
    bool flowing() const;

    tokenlink *device;
    uint16_t serverport = GATE_PORT;
    int gateout = 0;
    int tobrowser = 0;
    int frombrowser = 0;
    int gatein = 0;
    sslstate state = sslstate::IDLE;
    uint8_t id = 0;
    int sock = -1;
    int passes = 0;
    // The socket ended in handlefds (closed there, its end taken in by the next token work).
    enum class sockend { NONE, CLOSE, ERROR } socketend = sockend::NONE;
    bool closedue = false; // INS_TLS_CLOSE goes to the token in the next token work
    bool arrived = false;  // bytes came from the proxy since its reply was last read
    // Monotonic milliseconds before which the plaintext the token declined is not offered
    // again; 0 when no retry is put off.
    int64_t protectafter = 0;
    // Nothing of what this lease wrote has been protected yet, and the lease has not yet
    // started over on a new connection: a session the token lost can still be replaced.
    bool leaseunsent = false;
    bool leaseretried = false;
    char gateoutbuf[SSL_BUFFER] = {};
    char tobrowserbuf[SSL_BUFFER] = {};
    char frombrowserbuf[SSL_BUFFER] = {};
    char gateinbuf[SSL_BUFFER] = {};
    uint8_t work[TOKEN_DATA_MAX] = {};
    uint8_t replybuf[TOKEN_REPLY_MAX] = {};
    uint16_t replylen = 0;
};
