// A token whose TLS is only framing, for the loop's tests with real secure channels:
// "protect" wraps plaintext in a record, "open" unwraps it, and the handshake is one
// ClientHello ("HELLO") out and one "FIN" record in. Called on the network thread; the
// test thread may change the scripted results at any time.
#pragma once

#include "gateway/token/tokenlink.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <string>

class framingtoken final : public tokenlink {
public:
    // INS_LOCAL_HTTP: the request piece (without the id) and the reply to give.
    std::function<uint8_t(const std::string &request, std::string &reply)> local;
    // INS_TLS_ENCRYPT's result: encryptonce once when set (>= 0), else encryptresult.
    std::atomic<int> encryptresult{0};
    std::atomic<int> encryptonce{-1};
    std::atomic<int> encrypts{0}; // INS_TLS_ENCRYPT commands answered

    uint8_t exchange(uint8_t ins, uint8_t *reply, uint16_t &replylen, const uint8_t *data,
                     uint16_t datalen) override;

private:
    std::mutex lock;
    bool said[4] = {}; // the channel's ClientHello went out since its INS_TLS_OPEN
};

// A TLS record of type around body, as the framing token makes and reads them.
std::string tlsrecord(int type, const std::string &body);
// The body of the next whole record on a blocking socket, empty on a close or a time-out.
std::string readrecord(int fd);
// A blocking listener on a free loopback port, for a test to play the gate on; port is set
// on success. Returns the socket or -1.
int listenloopback(uint16_t &port);
