// What a secure channel does with the result byte of each TLS command it sends the token,
// in one table beside the page catalogue, so the meaning of a result is read in one place
// instead of in comparisons spread over the channel. Each command has its own small set of
// actions: a switch over one names every case it can meet and no other.
#pragma once

#include <cstdint>

// INS_TLS_OPEN: whether the token takes on the channel's session.
enum class openaction {
    START,         // the handshake begins
    NOT_LOGGED_IN, // the browser gets page 0240: nobody has logged in on the token
    FAIL,          // the channel ends without a page
};

// INS_TLS_HANDSHAKE, the first handshake and a renegotiation alike.
enum class handshakeaction {
    DONE,        // the handshake is complete: application data flows
    CONTINUE,    // the record is used up; the server speaks next
    RECONNECT,   // the connection and the token's side of it start afresh
    QUIET_CLOSE, // the channel ends without a page
    PAGE,        // an error page takes the place of the server's reply
};

// INS_TLS_DECRYPT.
enum class decryptaction {
    DONE,        // the record is opened: its plaintext goes to the browser
    CONSUMED,    // the record is used up and nothing else follows from it
    RENEGOTIATE, // the server asked for a new handshake
    QUIET_CLOSE, // the channel ends without a page
};

// INS_TLS_ENCRYPT.
enum class encryptaction {
    DONE,        // the plaintext is protected: its record goes to the server
    KEEP,        // the plaintext stays and is offered again later
    START_OVER,  // the token cannot use the session (a card that lost power has none): the
                 // lease starts again on a new connection if none of it went out, else ends
    QUIET_CLOSE, // the channel ends without a page
};

// INS_TLS_RENEGOTIATE.
enum class renegotiateaction {
    GOES_ON,     // the new handshake has begun
    QUIET_CLOSE, // the channel ends without a page
};

struct handshakestep {
    handshakeaction action;
    int page;  // PAGE: the page's code; otherwise 0
    bool more; // the token may have more to send after the bytes of this answer: ask again
};

// The action for each command's result byte. Every result has one; results the token is
// not known to return fall to the command's default.
openaction openresult(uint8_t result);
handshakestep handshakeresult(uint8_t result);
decryptaction decryptresult(uint8_t result);
encryptaction encryptresult(uint8_t result);
renegotiateaction renegotiateresult(uint8_t result);

// INS_LOCAL_HTTP: the low six bits say where the exchange stands, the two high bits which
// of the token's settings the request changed.
enum class localaction {
    MORE,     // the token wants more of the request; what it answered so far is reply
    FINISHED, // the reply is whole: the exchange is over once it is delivered
    ENDED,    // done without a reply (2), or a result the channel does not know: no reply
              // will come, so the browser connection is let go instead of waiting forever
    LOST,     // the transport failed: whether the piece arrived is unknown
};

struct localstep {
    localaction action;
    bool newgate; // the gate settings changed (0x80): gate channels reset, settings reload
    bool newaux;  // the auxiliary settings changed (0x40): likewise for the auxiliary channel
};

localstep localresult(uint8_t result);
