// One browser connection slot of the gateway's static pool of 32. A slot takes one HTTP
// exchange at a time: it gathers and checks the request head, routes it by path, leases a
// channel of that route, streams the request into it, gathers and checks the response head
// from it, streams the response to the browser, and then waits for the next request on the
// same connection (secure channels) or closes it (the local channel, a failed channel).
// Bodies pass through unchanged; their ends are found by counting or by the chunked coding.
#pragma once

#include "common/socketset.h"
#include "gateway/token/outputstream.h"

#include <cstddef>
#include <cstdint>

inline constexpr int BROWSER_CONNS = 32;
inline constexpr std::size_t BC_BUFFER = 32768;
// Reads stop at BC_BUFFER; the rewriting of a head may grow the data into this headroom.
// Without it a head that arrived together with enough body bytes to fill the buffer could
// not be rewritten at all, and a large upload would be refused depending only on how its
// bytes happened to arrive.
inline constexpr std::size_t BC_REWRITE_ROOM = 8192;
inline constexpr std::size_t BC_CAPACITY = BC_BUFFER + BC_REWRITE_ROOM;

enum {
    BC_FREE = 0,
    BC_REQUEST_HEADER,
    BC_REQUEST_SEND,
    BC_RESPONSE_HEADER,
    BC_RESPONSE_SEND,
    BC_REPLY_CLOSE, // a reply of the gateway's own is being sent; then the connection ends
    BC_DRAIN,       // our side is shut; unread browser bytes are discarded before the close
};

struct browserconn {
    int socket = -1;           // the browser's socket; -1 while free
    uint64_t remaining = 0;    // bytes of the current message piece not yet passed on
    outputstream *channel = nullptr;
    char request[BC_CAPACITY + 1];
    char response[BC_CAPACITY + 1];
    uint32_t requestfill = 0;
    uint32_t responsefill = 0;
    int state = BC_FREE;
    int mode = 0;              // TM_* of the message in flight
    int route = 0;             // ROUTE_* of the request in flight
    int status = 0;            // status code of the response in flight
    bool headrequest = false;  // the request in flight is HEAD (its reply has no body)
    bool serverends = false;   // the response in flight says the server closes after it
    int64_t drainuntil = 0;    // BC_DRAIN: monotonic milliseconds when the slot closes anyway

    void addconnfds(socketset &sets) const;
    void handleconn(socketset &sets);
    void closeconn();
    // Work this slot can do without a socket event (a free channel for a waiting lease).
    bool haswork() const;

private:
    void receive();
    void checkrequest();
    void sendrequest();
    bool readresponse();
    void checkresponse();
    void sendresponse(socketset &sets);
    void delivered();
    void ownreply(int status);
    void startdrain();
};

// The pool, as the network loop sees it.
extern browserconn browserconns[BROWSER_CONNS];

// Gives a freshly accepted socket to the free slot with the lowest index; with none free
// the socket is closed at once. Returns the slot index or -1.
int acceptconn(int socket);

// Closes every slot (the loop's end) and frees them all.
void closeallconns();

// Leases: the first free channel of the route, marked in use and opened, or null.
outputstream *acquirechannel(int route);
void releasechannel(outputstream *channel, int abort);
// Whether a lease of the route would succeed now.
bool channelfree(int route);
