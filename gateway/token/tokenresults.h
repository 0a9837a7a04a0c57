// What a secure channel does with the result byte of each TLS command it sends the token,
// in one table beside the page catalogue, so the meaning of a result is read in one place
// instead of in comparisons spread over the channel.
#pragma once

#include <cstdint>

enum class tokencommand { HANDSHAKE, DECRYPT, ENCRYPT, RENEGOTIATE };

enum class tokenaction {
    DONE,        // the command did its work: handshake complete, record opened or protected
    GOES_ON,     // a renegotiation step: the handshake continues
    CONSUMED,    // the record is used up and nothing else follows from it
    KEEP,        // the plaintext stays and is offered again on a later pass
    PAGE,        // an error page takes the place of the server's reply
    QUIET_CLOSE, // the channel ends without a page
    RECONNECT,   // the connection and the token's side of it start afresh
    RENEGOTIATE, // the server asked for a new handshake
};

struct resultaction {
    tokenaction action;
    int page; // PAGE: the page's code; otherwise 0
};

// The action for result of command. Every result has one; results the token is not known
// to return fall to the command's default (a handshake result with a page shows it).
resultaction tokenresultaction(tokencommand command, uint8_t result);
