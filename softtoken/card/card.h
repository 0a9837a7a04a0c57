// The token as a card: takes one command frame, runs it and writes the reply (data, then
// the two status bytes whose last is the result code). Everything the device does is
// reached from here; the link, the control socket and the fault plan sit outside.
#pragma once

#include "common/tokenproto.h"
#include "softtoken/card/frame.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

class tokendevicestate;
class webservice;
class tlsengine;
struct tlsidentity;

// A diagnostic instruction, off unless the card is started with it: the reply is the
// command's data (at most TOKEN_REPLY_MAX - 2 bytes of it). Link tests use it to move the
// largest frames through the reader stack and compare them byte for byte.
inline constexpr uint8_t INS_DIAG_ECHO = 0xE1;

struct cardcounters {
    unsigned long pings = 0;
    unsigned long commands = 0;
    unsigned long refused = 0;   // frames refused as malformed
    unsigned long resets = 0;    // power-ups, resets and pulls seen
    uint8_t lastheader[TOKEN_HEADER] = {};
    size_t lastlen = 0;          // whole frame length of the last command, 0 before any
};

class tokencard {
public:
    // state may be null: the card then answers only the instructions that need no state.
    explicit tokencard(tokendevicestate *state, bool diagecho = false);
    ~tokencard();
    tokencard(const tokencard &) = delete;
    tokencard &operator=(const tokencard &) = delete;

    // Runs the command in frame[0..len) and writes the reply into reply, which holds
    // TOKEN_REPLY_MAX bytes. Returns the reply length (at least 2).
    size_t transmit(const uint8_t *frame, size_t len, uint8_t *reply);

    // Power-up or reset: what lives only in the card's working memory goes (open TLS
    // channels, half-received web requests); logins and settings stay.
    void reset();
    // The card left the reader: as reset, and every login ends.
    void poweroff();

    const cardcounters &counters() const { return stats; }
    bool updatemode() const { return update; }
    // Leaves firmware-update mode (the new firmware is "loaded").
    void leaveupdate() { update = false; }
    int handshakes() const;
    bool loggedin() const;
    tokendevicestate *devicestate() { return state; }

private:
    uint8_t run(const tokencommand &cmd, replywriter &out);
    uint8_t localhttp(const tokencommand &cmd, replywriter &out);
    uint8_t getsettings(const tokencommand &cmd, replywriter &out);
    uint8_t setsettings(const tokencommand &cmd);
    uint8_t tls(const tokencommand &cmd, replywriter &out);
    void identity(tlsidentity &id) const;

    tokendevicestate *state;
    bool echo;
    bool update = false;
    cardcounters stats;
    std::unique_ptr<webservice> web;
    // Without the engine in the build this stays empty and the TLS commands are refused.
    std::unique_ptr<tlsengine, void (*)(tlsengine *)> engine{nullptr, nullptr};
    std::string webout;
};
