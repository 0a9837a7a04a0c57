// The narrow exchange interface through which channels, settings loaders and the shell
// reach the token. The program always uses tokendevice; unit tests script a token here.
#pragma once

#include <cstdint>

class tokenlink {
public:
    virtual ~tokenlink() = default;

    // Sends one command with datalen bytes of data and returns the result byte (0 success,
    // 255 transport failure). replylen: on entry the capacity of reply (0 = no reply wanted,
    // reply may then be null); on return the reply data bytes copied (status bytes excluded).
    // On a transport failure replylen is left as it was. Safe to call from any thread.
    virtual uint8_t exchange(uint8_t ins, uint8_t *reply, uint16_t &replylen, const uint8_t *data,
                             uint16_t datalen) = 0;
};
