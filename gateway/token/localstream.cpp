#include "gateway/token/localstream.h"

#include "gateway/http/httpheader.h"
#include "gateway/token/tokenresults.h"

#include <algorithm>
#include <cstring>

namespace {

// A whole reply of one exchange must fit before the exchange is made: the device would cut
// a reply to the capacity it is given, and the bytes cut off would be lost for good.
constexpr int REPLY_ROOM = LOCAL_BUFFER - LOCAL_REPLY_WANTED;

} // namespace

int requestcomplete(const char *data, size_t len, int &toolong)
{
    httphead head;
    uint64_t total = 0;
    const httpresult r = framerequest(data, len, head, total);
    if (r == httpresult::DONE || r == httpresult::MALFORMED)
        return 1;
    if (head.headlen > 0 && head.mode == transfermode::COUNTED && head.bodylength > static_cast<uint64_t>(LOCAL_PIECE)) {
        toolong = 1;
        return 1;
    }
    return 0;
}

void localstream::open(int channelid)
{
    // A lease follows a release, which emptied the buffers. A channel whose reply was
    // finished and released is as good as free even before its next handlefds; a slot that
    // leases it later in the same cycle must not find it refusing its request. One released
    // in the middle of a request stays busy: the token still holds that request's start.
    if (lsstate == localstate::BUSY)
        return;
    id = static_cast<uint8_t>(channelid);
    toolongflag = 0;
    requestleft = 0;
    lsstate = localstate::BUSY;
}

void localstream::reset(bool)
{
    requestfill = 0;
    replyfill = 0;
    requestleft = 0;
}

int localstream::write(const char *data, int len)
{
    if (len <= 0)
        return 0;
    // Abandoned or freed by the token: nothing more is taken, so the browser connection
    // sees an idle channel that refuses data and closes.
    if (lsstate == localstate::FREE)
        return 0;
    // The token has answered: whatever the browser still sends belongs to no request.
    if (lsstate == localstate::FINISHED)
        return len;
    const int n = std::min(len, LOCAL_BUFFER - requestfill);
    std::memcpy(request + requestfill, data, static_cast<size_t>(n));
    requestfill += n;
    return n;
}

int localstream::read(char *buffer, int len)
{
    if (lsstate == localstate::FREE)
        return -1;
    const int n = std::max(0, std::min(len, replyfill));
    if (n == 0)
        return 0;
    std::memcpy(buffer, reply, static_cast<size_t>(n));
    std::memmove(reply, reply + n, static_cast<size_t>(replyfill - n));
    replyfill -= n;
    return n;
}

void localstream::requestwritten()
{
    // Called right after the request's last byte was taken, before any piece of it can go:
    // a request whose end its head did not tell (a chunked body) ends with what is buffered.
    if (lsstate == localstate::BUSY && requestleft < 0)
        requestleft = requestfill;
}

bool localstream::forwardable()
{
    if (lsstate != localstate::BUSY || requestfill == 0 || replyfill > REPLY_ROOM)
        return false;
    return requestfill > LOCAL_PIECE || toolongflag == 1 ||
           requestcomplete(request, static_cast<size_t>(requestfill), toolongflag) == 1;
}

void localstream::tokenwork()
{
    if (forwardable())
        forwardpiece();
}

void localstream::addfds(socketset &)
{
    // The channel has no socket: the token is its only peer.
}

void localstream::handlefds(socketset &)
{
    if (lsstate == localstate::FINISHED && replyfill == 0)
        lsstate = localstate::FREE;
}

bool localstream::haspending()
{
    return forwardable();
}

int localstream::canread()
{
    if (lsstate == localstate::FREE)
        return -1;
    return replyfill > 0 ? 1 : 0;
}

int localstream::canwrite()
{
    return lsstate != localstate::BUSY || requestfill < LOCAL_BUFFER ? 1 : 0;
}

void localstream::endrequest()
{
    requestfill = 0;
    requestleft = 0;
}

void localstream::abandon()
{
    endrequest();
    replyfill = 0;
    lsstate = localstate::FREE;
}

bool localstream::endsrequest(int piece)
{
    if (requestleft == 0) {
        httphead head;
        uint64_t total = 0;
        const httpresult r = framerequest(request, static_cast<size_t>(requestfill), head, total);
        if (r == httpresult::MORE && head.headlen > 0 && head.mode == transfermode::COUNTED)
            total = head.headlen + head.bodylength;
        else if (r != httpresult::DONE)
            total = 0;
        requestleft = total > 0 && total <= static_cast<uint64_t>(INT64_MAX) ? static_cast<int64_t>(total) : -1;
    }
    if (requestleft < 0)
        return false;
    if (piece < requestleft) {
        requestleft -= piece;
        return false;
    }
    requestleft = 0; // anything after it starts the next request
    return true;
}

void localstream::forwardpiece()
{
    const int piece = std::min(requestfill, LOCAL_PIECE);
    // A piece sent before its request is whole: the rest of this request follows piece by
    // piece as it arrives, whatever its head said.
    int whole = 0;
    if (piece == requestfill)
        whole = requestcomplete(request, static_cast<size_t>(piece), toolongflag);
    if (whole == 0)
        toolongflag = 1;
    const bool lastpiece = endsrequest(piece);

    const char saved = request[piece];
    request[piece] = static_cast<char>(id);
    uint16_t replylen = LOCAL_REPLY_WANTED;
    const uint8_t r = device != nullptr
                          ? device->exchange(INS_LOCAL_HTTP, work, replylen,
                                             reinterpret_cast<const uint8_t *>(request),
                                             static_cast<uint16_t>(piece + 1))
                          : TOKEN_TRANSPORT_FAILURE;
    request[piece] = saved;

    std::memmove(request, request + piece, static_cast<size_t>(requestfill - piece));
    requestfill -= piece;

    const localstep step = localresult(r);
    switch (step.action) {
    case localaction::LOST:
        // The piece may or may not have reached the token; either way the request the token
        // holds is no longer the browser's. Abandon it: the browser connection closes.
        abandon();
        return;
    case localaction::MORE:
        // The token has the whole request and still wants more: it lost earlier pieces (a
        // card reset heals the link but not the token's request) and took the rest for a new
        // one. The browser has nothing more to send, so waiting would hang it and every local
        // request queued behind this channel; the exchange is abandoned as a lost one is.
        if (lastpiece)
            abandon();
        else
            takereply(replylen);
        break;
    case localaction::FINISHED:
        takereply(replylen);
        lsstate = localstate::FINISHED;
        endrequest();
        break;
    case localaction::ENDED:
        lsstate = localstate::FREE;
        endrequest();
        break;
    }

    // Reported, not acted on: the channels concerned and the settings are the pool's.
    changed.gate = changed.gate || step.newgate;
    changed.aux = changed.aux || step.newaux;
}

settingschange localstream::takesettingschange()
{
    const settingschange taken = changed;
    changed = {};
    return taken;
}

void localstream::takereply(uint16_t replylen)
{
    const int n = std::min<int>(replylen, LOCAL_BUFFER - replyfill); // room was checked
    std::memcpy(reply + replyfill, work, static_cast<size_t>(n));
    replyfill += n;
}
