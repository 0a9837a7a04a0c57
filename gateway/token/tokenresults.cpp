#include "gateway/token/tokenresults.h"

#include "common/tokenproto.h"
#include "gateway/token/pages.h"

namespace {

struct resultrow {
    tokencommand command;
    uint8_t first, last; // the results the row covers
    tokenaction action;
};

constexpr resultrow RESULTS[] = {
    {tokencommand::HANDSHAKE, 0, 0, tokenaction::DONE},
    {tokencommand::HANDSHAKE, 6, 6, tokenaction::RECONNECT},
    {tokencommand::HANDSHAKE, 10, 10, tokenaction::QUIET_CLOSE},
    // Any refusal above the highest listed result (48), the transport failure included.
    // Taken as "record consumed, go on", such a refusal left the handshake waiting for a
    // server that was waiting for us.
    {tokencommand::HANDSHAKE, 49, TOKEN_TRANSPORT_FAILURE, tokenaction::QUIET_CLOSE},
    {tokencommand::DECRYPT, 0, 0, tokenaction::DONE},
    {tokencommand::DECRYPT, 10, 11, tokenaction::QUIET_CLOSE},
    {tokencommand::DECRYPT, 47, 47, tokenaction::RENEGOTIATE},
    {tokencommand::DECRYPT, TOKEN_TRANSPORT_FAILURE, TOKEN_TRANSPORT_FAILURE, tokenaction::QUIET_CLOSE},
    {tokencommand::ENCRYPT, 0, 0, tokenaction::DONE},
    {tokencommand::ENCRYPT, 10, 10, tokenaction::QUIET_CLOSE},
    // Any refusal above the highest listed result (48), the transport failure included:
    // kept for later, refused plaintext was offered again at every pass and the loop never
    // went quiet until the browser left.
    {tokencommand::ENCRYPT, 49, TOKEN_TRANSPORT_FAILURE, tokenaction::QUIET_CLOSE},
    // Results below 10 continue a handshake; a renegotiation that cannot go on would leave
    // the server and the browser waiting for each other with no timer to end it.
    {tokencommand::RENEGOTIATE, 0, 9, tokenaction::GOES_ON},
    {tokencommand::RENEGOTIATE, 10, TOKEN_TRANSPORT_FAILURE, tokenaction::QUIET_CLOSE},
};

} // namespace

resultaction tokenresultaction(tokencommand command, uint8_t result)
{
    for (const resultrow &row : RESULTS)
        if (row.command == command && result >= row.first && result <= row.last)
            return {row.action, 0};
    switch (command) {
    case tokencommand::HANDSHAKE:
        if (int page = handshakepage(result))
            return {tokenaction::PAGE, page};
        return {tokenaction::CONSUMED, 0};
    case tokencommand::DECRYPT:
        return {tokenaction::CONSUMED, 0};
    case tokencommand::ENCRYPT:
        return {tokenaction::KEEP, 0};
    case tokencommand::RENEGOTIATE:
        return {tokenaction::QUIET_CLOSE, 0}; // not reached: the rows cover every result
    }
    return {tokenaction::QUIET_CLOSE, 0};
}
