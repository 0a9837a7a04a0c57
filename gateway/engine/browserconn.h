// One browser connection slot of the gateway's static pool of 32. A slot takes one HTTP
// exchange at a time: it gathers and checks the request head, routes it by path, leases a
// channel of that route, streams the request into it, gathers and checks the response head
// from it, streams the response to the browser, and then waits for the next request on the
// same connection (secure channels) or closes it (the local channel, a failed channel).
// Bodies pass through unchanged; their ends are found by counting or by the chunked coding.
#pragma once

#include "common/socketset.h"
#include "gateway/http/httpheader.h"
#include "gateway/http/rewrite.h"
#include "gateway/token/duplexchannel.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

inline constexpr int BROWSER_CONNS = 32;
inline constexpr std::size_t BC_BUFFER = 32768;
// Reads stop at BC_BUFFER; the rewriting of a head may grow the data into this headroom.
// Without it a head that arrived together with enough body bytes to fill the buffer could
// not be rewritten at all, and a large upload would be refused depending only on how its
// bytes happened to arrive.
inline constexpr std::size_t BC_REWRITE_ROOM = 8192;
inline constexpr std::size_t BC_CAPACITY = BC_BUFFER + BC_REWRITE_ROOM;
// A slot that has received no byte of a request for this long is closed: the first request
// of a connection and every later one on a kept-alive connection alike. A page can open
// connections that never send a byte (40 preconnects fill the pool); a browser sends its
// request the moment it uses a connection, and when it finds a kept-alive connection
// closed it opens a new one (or sends again on one that it had used before), so an idle
// connection is worth nothing to keep. Five seconds, like common servers' keep-alive limit.
inline constexpr int64_t SLOT_IDLE_MS = 5000;

enum class slotstate {
    FREE,
    REQUEST_HEADER,
    REQUEST_SEND,
    RESPONSE_HEADER,
    RESPONSE_SEND,
    REPLY_CLOSE, // a reply of the gateway's own is being sent; then the connection ends
    DRAIN,       // our side is shut; unread browser bytes are discarded before the close
};

struct browserconn {
    int socket = -1;           // the browser's socket; -1 while free
    uint64_t remaining = 0;    // bytes of the current message piece not yet passed on
    duplexchannel *channel = nullptr;
    char request[BC_CAPACITY + 1];
    char response[BC_CAPACITY + 1];
    uint32_t requestfill = 0;
    uint32_t responsefill = 0;
    // How far the search for the end of the head in request/response has gone, so a head
    // that trickles in is not searched from its first byte on every receive.
    std::size_t requestscanned = 0;
    std::size_t responsescanned = 0;
    slotstate state = slotstate::FREE;
    transfermode mode = transfermode::COUNTED; // of the message in flight
    requestroute route = requestroute::LOCAL;  // of the request in flight
    int status = 0;            // status code of the response in flight
    bool headrequest = false;  // the request in flight is HEAD (its reply has no body)
    bool serverends = false;   // the response in flight says the server closes after it
    int64_t drainuntil = 0;    // slotstate::DRAIN: monotonic milliseconds when the slot closes anyway
    int64_t idlesince = 0;     // monotonic milliseconds when the slot began to wait for a request
                               // (accepted, a reply delivered) or to drain
    bool writerefused = false; // the channel took none of the request bytes last time
    // The fields of the head in hand (the request's, then the response's), read once when
    // the head is complete; the guard, the routing and the rewriting read them from here.
    httpfields fields;

    void addconnfds(socketset &sets) const;
    void handleconn(socketset &sets);
    void closeconn();
    // Waiting for a request of which no byte has come (the connection is only held open).
    bool awaitsrequest() const;
    // Work this slot can do without a socket event: a free channel for a waiting lease, a
    // channel that takes request bytes again, reply bytes (or the end) to fetch.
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
    void redirect(std::string_view origin, std::string_view target);
    void replyclose(std::size_t length);
    void startdrain();
};

// The pool, as the network loop sees it.
extern browserconn browserconns[BROWSER_CONNS];

// Gives a freshly accepted socket to the free slot with the lowest index. With none free it
// takes over the slot that has waited longest without a request in flight: an idle one
// (no byte of a request received, none waiting in the socket), else one draining after a
// reply of ours; that slot's connection is closed. With every slot working the socket is
// closed at once. Returns the slot index or -1.
int acceptconn(int socket);

// Closes every slot (the loop's end) and frees them all.
void closeallconns();

// Milliseconds until the earliest time-bound slot must be looked at again (an idle slot's
// limit, a drain that ends by the clock), -1 when no slot waits on the clock.
int slotdeadlinems();
