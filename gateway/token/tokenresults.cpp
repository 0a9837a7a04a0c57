#include "gateway/token/tokenresults.h"

#include "common/tokenproto.h"
#include "gateway/token/pages.h"

#include <cstddef>

namespace {

template <typename action>
struct resultrow {
    uint8_t first, last; // the results the row covers
    action act;
};

template <typename action, std::size_t rows>
action lookup(const resultrow<action> (&table)[rows], uint8_t result, action fallback)
{
    for (const resultrow<action> &row : table)
        if (result >= row.first && result <= row.last)
            return row.act;
    return fallback;
}

constexpr resultrow<openaction> OPEN_RESULTS[] = {
    {0, 0, openaction::START},
    {2, 2, openaction::NOT_LOGGED_IN},
};

constexpr resultrow<handshakeaction> HANDSHAKE_RESULTS[] = {
    {0, 0, handshakeaction::DONE},
    {6, 6, handshakeaction::RECONNECT},
    {10, 10, handshakeaction::QUIET_CLOSE},
    // Any refusal above the highest listed result (48), the transport failure included.
    // Taken as "record consumed, go on", such a refusal left the handshake waiting for a
    // server that was waiting for us.
    {49, TOKEN_TRANSPORT_FAILURE, handshakeaction::QUIET_CLOSE},
};
// Results below this come with more to send (as 0, 4, 5 do): the token is asked again
// while it answers bytes.
constexpr uint8_t HANDSHAKE_MORE_BELOW = 10;

constexpr resultrow<decryptaction> DECRYPT_RESULTS[] = {
    {0, 0, decryptaction::DONE},
    {10, 11, decryptaction::QUIET_CLOSE},
    {47, 47, decryptaction::RENEGOTIATE},
    {TOKEN_TRANSPORT_FAILURE, TOKEN_TRANSPORT_FAILURE, decryptaction::QUIET_CLOSE},
};

constexpr resultrow<encryptaction> ENCRYPT_RESULTS[] = {
    {0, 0, encryptaction::DONE},
    // After a power cycle the token has no session at all; a request none of which went
    // out is sent once more on a new connection instead of lost.
    {10, 10, encryptaction::START_OVER},
    // Any refusal above the highest listed result (48), the transport failure included:
    // kept for later, refused plaintext was offered again at every pass and the loop never
    // went quiet until the browser left.
    {49, TOKEN_TRANSPORT_FAILURE, encryptaction::QUIET_CLOSE},
};

// Results below 10 continue a handshake; a renegotiation that cannot go on would leave the
// server and the browser waiting for each other with no timer to end it.
constexpr resultrow<renegotiateaction> RENEGOTIATE_RESULTS[] = {
    {0, 9, renegotiateaction::GOES_ON},
};

constexpr resultrow<localaction> LOCAL_RESULTS[] = {
    {0, 0, localaction::MORE},
    {1, 1, localaction::FINISHED},
};
constexpr uint8_t LOCAL_STATE_BITS = 0x3F;
constexpr uint8_t LOCAL_NEW_GATE = 0x80;
constexpr uint8_t LOCAL_NEW_AUX = 0x40;

} // namespace

openaction openresult(uint8_t result)
{
    return lookup(OPEN_RESULTS, result, openaction::FAIL);
}

handshakestep handshakeresult(uint8_t result)
{
    const bool more = result < HANDSHAKE_MORE_BELOW;
    const handshakeaction listed = lookup(HANDSHAKE_RESULTS, result, handshakeaction::CONTINUE);
    // The results between the rows that name a failure of the server serve its page.
    if (int page = listed == handshakeaction::CONTINUE ? handshakepage(result) : 0)
        return {handshakeaction::PAGE, page, more};
    return {listed, 0, more};
}

decryptaction decryptresult(uint8_t result)
{
    return lookup(DECRYPT_RESULTS, result, decryptaction::CONSUMED);
}

encryptaction encryptresult(uint8_t result)
{
    return lookup(ENCRYPT_RESULTS, result, encryptaction::KEEP);
}

renegotiateaction renegotiateresult(uint8_t result)
{
    return lookup(RENEGOTIATE_RESULTS, result, renegotiateaction::QUIET_CLOSE);
}

localstep localresult(uint8_t result)
{
    // The transport failure is the whole byte; its bits mean nothing.
    if (result == TOKEN_TRANSPORT_FAILURE)
        return {localaction::LOST, false, false};
    return {lookup(LOCAL_RESULTS, static_cast<uint8_t>(result & LOCAL_STATE_BITS), localaction::ENDED),
            (result & LOCAL_NEW_GATE) != 0, (result & LOCAL_NEW_AUX) != 0};
}
