// The local channel: carries requests for the token's own web service ("/lumekolocal") to
// the token in INS_LOCAL_HTTP pieces and the token's HTTP reply back. The token frames
// requests itself and sends its whole reply with the piece that completes a request; the
// channel only moves bytes and reports the settings flags in the result.
//
// Result byte of INS_LOCAL_HTTP: low six bits 0 = more request wanted (reply bytes, if any,
// are kept), 1 = the reply is complete, 2 = the token is done without a reply (any other
// value is treated as 2, so no browser waits for a reply that cannot come); bit 0x80 =
// new gate settings, bit 0x40 = new auxiliary settings, both reported through
// takesettingschange (whoever owns the channels resets those concerned and reloads the
// settings); 255 = transport failure, which carries no flags and abandons the
// exchange: the channel becomes free and the browser connection closes, rather than the
// rest of a request whose piece was lost reaching the token as if it were whole.
#pragma once

#include "common/tokenproto.h"
#include "gateway/token/duplexchannel.h"
#include "gateway/token/tokenlink.h"

#include <cstddef>
#include <cstdint>

enum class localstate { FREE, BUSY, FINISHED };

inline constexpr int LOCAL_BUFFER = 32768;   // request and reply buffers
inline constexpr int LOCAL_PIECE = 16384;    // most request bytes per exchange
inline constexpr uint16_t LOCAL_REPLY_WANTED = TOKEN_REPLY_MAX;

// Whether the request at the front of data[0, len) may go to the token now: 1 when it is
// complete (head and body, by the same framing rules as the browser connections), or when
// its head announces a body longer than one piece (then toolong becomes 1), or when it can
// never be framed (the token answers it); 0 while more bytes are needed.
int requestcomplete(const char *data, size_t len, int &toolong);

class localstream final : public duplexchannel {
public:
    explicit localstream(tokenlink *token = nullptr) : device(token) {}

    // The token the exchanges go to (wired by the program before the network thread runs).
    void settoken(tokenlink *token) { device = token; }

    bool issecure() override { return false; }
    int getid() override { return id; }
    void open(int channelid) override;
    void reset(bool force) override;
    void close() override { lsstate = localstate::FREE; }
    bool isidle() override { return lsstate == localstate::FREE; }
    bool isfailed() override { return false; }
    int write(const char *data, int len) override;
    int read(char *buffer, int len) override;
    void requestwritten() override;
    void tokenwork() override;
    void addfds(socketset &sets) override;
    void handlefds(socketset &sets) override;
    bool haspending() override;
    int canread() override;
    int canwrite() override;
    settingschange takesettingschange() override;

    // State for tests and checks.
    localstate state() const { return lsstate; }
    int toolong() const { return toolongflag; }
    int requestcount() const { return requestfill; }
    int replycount() const { return replyfill; }

private:
    // Whether the buffered request may be forwarded on this pass.
    bool forwardable();
    // One INS_LOCAL_HTTP exchange with at most LOCAL_PIECE request bytes.
    void forwardpiece();
    // The exchange is over for the token: buffered request bytes are dropped.
    void endrequest();
    // The exchange is given up with nothing delivered: the browser connection closes.
    void abandon();
    // Counts a piece against the request in hand; true when it carries that request's end.
    bool endsrequest(int piece);
    // Appends the replylen bytes the last exchange answered to the reply buffer.
    void takereply(uint16_t replylen);

    tokenlink *device;
    // 1 once the request in hand goes out piece by piece (its head announced a long body,
    // or a piece left before the request was whole): every later pass with request bytes
    // sends a piece at once. Cleared by the next lease, so one long upload does not turn
    // every later small request into partial pieces.
    int toolongflag = 0;
    // Bytes of the request in hand still to go to the token, by the gateway's own framing:
    // 0 while the front of the buffer starts a request, -1 when its end cannot be known
    // ahead (a chunked body or an unframable head going out in pieces) until the
    // leaseholder says the request is all written.
    int64_t requestleft = 0;
    localstate lsstate = localstate::FREE;
    int requestfill = 0;
    int replyfill = 0;
    uint8_t id = 0;
    // Settings flags of exchanges since the last takesettingschange.
    settingschange changed;
    // One spare byte: the channel id is placed after a piece so the command data needs no copy.
    char request[LOCAL_BUFFER + 1] = {};
    char reply[LOCAL_BUFFER] = {};
    uint8_t work[TOKEN_REPLY_MAX] = {};
};
