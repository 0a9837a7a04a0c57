// What a PC/SC answer asks of a client that holds a context and a card handle. The token
// link and the reader watcher both read PC/SC results through this one table, so a daemon
// restart or a card that lost power is recognised the same way everywhere.
#pragma once

enum class pcscaction {
    DONE,       // success
    RECONNECT,  // the handle no longer reaches a powered card: connect again, send once more
    NEWCONTEXT, // the service went away or forgot the context: new context, connect, send once more
    FAIL,       // anything else: a transport failure, nothing to heal
};

// rc is a PC/SC result (a LONG of pcsc-lite or WinSCard).
pcscaction pcscactionfor(long rc);
