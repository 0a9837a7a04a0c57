// The virtual card's side of the vpcd reader driver: a TCP client of the driver's port.
// Every message in either direction is a 2-byte big-endian length and that many bytes. A
// 1-byte message from the driver is a control (power off, power on, reset, ATR query);
// anything longer is a command, answered with exactly one reply message.
#pragma once

#include <cstddef>
#include <cstdint>

enum : uint8_t {
    VPCD_CTRL_OFF = 0,
    VPCD_CTRL_ON = 1,
    VPCD_CTRL_RESET = 2,
    VPCD_CTRL_ATR = 4,
};

// The largest message the length prefix can announce.
inline constexpr size_t VPCD_MESSAGE_MAX = 0xFFFF;

class vpcdlink {
public:
    vpcdlink() = default;
    ~vpcdlink();
    vpcdlink(const vpcdlink &) = delete;
    vpcdlink &operator=(const vpcdlink &) = delete;

    // Connects (blocking, quick on loopback) to 127.0.0.1:port with TCP_NODELAY, the
    // socket non-blocking. Returns false when the driver does not listen yet.
    bool open(uint16_t port);
    void close();
    bool isopen() const { return fd >= 0; }
    int descriptor() const { return fd; }

    // Reads what the socket holds. Returns -1 when the driver closed or the link broke
    // (the link is closed then), else 0. Complete messages are taken with next().
    int pump();
    // The next complete message, or false. msg points into the link's buffer and stays
    // valid until the next pump() or next().
    bool next(const uint8_t *&msg, size_t &len);

    // Sends one message as a single write: prefix and body together. False on failure.
    bool send(const uint8_t *data, size_t len);

private:
    void compact();

    int fd = -1;
    // One whole message, its prefix included, fits; a longer announcement is impossible.
    uint8_t inbuf[2 + VPCD_MESSAGE_MAX + 2] = {};
    size_t inlen = 0;
    size_t consumed = 0;
    uint8_t outbuf[2 + VPCD_MESSAGE_MAX] = {};
};
