/*
 * Runs one command frame at a time and writes its reply, counting as it goes. transmit() records
 * the header, has the frame parsed, and passes a good one to run(), whose result becomes the last
 * reply byte; a malformed frame never reaches run(). Beyond ping and the optional echo, no
 * instruction is carried out here.
 */
#include "softtoken/card.h"

#include <algorithm>
#include <cstring>

tokencard::tokencard(tokendevicestate *s, bool diagecho) : state(s), echo(diagecho) {}

tokencard::~tokencard() = default;

size_t tokencard::transmit(const uint8_t *frame, size_t len, uint8_t *reply)
{
    replywriter out(reply, TOKEN_REPLY_MAX);
    ++stats.commands;
    std::memset(stats.lastheader, 0, sizeof stats.lastheader);
    std::memcpy(stats.lastheader, frame, std::min(len, TOKEN_HEADER));
    stats.lastlen = len;

    tokencommand cmd;
    frameerror e = parsecommand(frame, len, cmd);
    if (e != frameerror::none) {
        ++stats.refused;
        return out.finish(statusbyte(e), RESULT_FRAME_REFUSED);
    }
    uint8_t result = run(cmd, out);
    return out.finish(0x90, result);
}

uint8_t tokencard::run(const tokencommand &cmd, replywriter &out)
{
    switch (cmd.ins) {
    case INS_PING:
        ++stats.pings;
        return RESULT_OK;
    case INS_DIAG_ECHO:
        if (!echo)
            return RESULT_UNKNOWN_INS;
        (void)out.append(cmd.data, std::min(cmd.datalen, out.room()));
        return RESULT_OK;
    default:
        break;
    }
    // The missing state is reported before the instruction is judged, so without one even an
    // unknown instruction gets RESULT_NOT_AVAILABLE.
    if (state == nullptr)
        return RESULT_NOT_AVAILABLE;
    return RESULT_UNKNOWN_INS;
}

void tokencard::reset()
{
    ++stats.resets;
}

bool tokencard::updatemode() const
{
    return false;
}

int tokencard::handshakes() const
{
    return 0;
}
