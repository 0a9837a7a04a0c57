// The token's TLS engine: four channels (0-2 the gate, 3 the auxiliary server), each a TLS
// client whose handshake and records run here, with the token's client key and trust.
// The rest of the token hands it its identity and the login state with every command.
#pragma once

#include "softtoken/tls/tlsidentity.h"

#include <cstddef>
#include <cstdint>

class tlsengine {
public:
    tlsengine();
    ~tlsengine();
    tlsengine(const tlsengine &) = delete;
    tlsengine &operator=(const tlsengine &) = delete;

    // Runs one INS_TLS_* command; the channel id is the last data byte. Writes at most
    // replycap bytes into reply and sets replylen. Returns the result byte.
    uint8_t command(uint8_t ins, const uint8_t *data, size_t len, uint8_t *reply, size_t replycap,
                    size_t &replylen, const tlsidentity &identity);

    // Full handshakes completed since start (tests check that keep-alive reuses a session).
    int handshakes() const;
    // Drops every channel (card reset, card pulled).
    void resetall();

private:
    struct impl;
    impl *p;
};
