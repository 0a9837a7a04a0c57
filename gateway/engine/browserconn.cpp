#include "gateway/engine/browserconn.h"

#include "common/netio.h"
#include "gateway/engine/channelpool.h"
#include "gateway/engine/ownreplies.h"
#include "gateway/engine/requestguard.h"
#include "gateway/http/headnormal.h"
#include "gateway/http/httpheader.h"
#include "gateway/http/localaddress.h"
#include "gateway/http/rewrite.h"
#include "gateway/http/tokenisolation.h"
#include "gateway/token/gatesettings.h"

#include <chrono>
#include <cstring>

browserconn browserconns[BROWSER_CONNS];

namespace {

// How long a refused connection is drained before it is closed regardless. Closing with
// unread bytes would reset the connection and could destroy the reply in the browser.
constexpr int64_t DRAIN_MS = 2000;

// The gate settings as of the last header check; only the network thread uses it.
gatesettings current;

int64_t nowms()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

std::string_view settingtext(const char *text)
{
    return {text, strnlen(text, SETTINGS_TEXT - 1)};
}

// A name that would break a header line (blank, control byte) is not used: the local name
// stands in for it, which leaves the text unchanged.
std::string_view safename(std::string_view name, std::string_view fallback)
{
    for (char c : name)
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f)
            return fallback;
    return name;
}

// A consistent copy of the names, taken when a head is rewritten.
rewritenames currentnames()
{
    readgatesettings(current);
    return {safename(settingtext(current.localaddress), LOCAL_ADDRESS),
            safename(settingtext(current.auxlocaladdress), LOCAL_AUX_ADDRESS)};
}

void consume(char *buffer, uint32_t &fill, std::size_t n)
{
    std::memmove(buffer, buffer + n, fill - n);
    fill -= static_cast<uint32_t>(n);
}

bool startswith(std::string_view s, std::string_view prefix)
{
    return s.substr(0, prefix.size()) == prefix;
}

int freeslot()
{
    for (int i = 0; i < BROWSER_CONNS; ++i)
        if (browserconns[i].state == slotstate::FREE)
            return i;
    return -1;
}

// Bytes the browser has sent that the slot has not read yet.
bool unread(int socket)
{
    return netio::hasunread(socket);
}

// The slot a new connection may take when none is free: the longest idle one, else the one
// draining longest; -1 when every slot works. An idle slot whose browser has just sent a
// request (unread bytes) is working.
int slottotakeover()
{
    int idle = -1, draining = -1;
    auto older = [](int best, const browserconn &c) { return best < 0 || c.idlesince < browserconns[best].idlesince; };
    for (int i = 0; i < BROWSER_CONNS; ++i) {
        const browserconn &c = browserconns[i];
        if (c.awaitsrequest() && older(idle, c) && !unread(c.socket))
            idle = i;
        else if (c.state == slotstate::DRAIN && older(draining, c))
            draining = i;
    }
    return idle >= 0 ? idle : draining;
}

} // namespace

int acceptconn(int socket)
{
    int i = freeslot();
    if (i < 0 && (i = slottotakeover()) >= 0)
        browserconns[i].closeconn();
    if (i < 0) {
        closewatched(socket);
        return -1;
    }
    browserconn &c = browserconns[i];
    netio::setnodelay(socket);
    c.socket = socket;
    c.channel = nullptr;
    c.requestfill = c.responsefill = 0;
    c.requestscanned = c.responsescanned = 0;
    c.remaining = 0;
    c.idlesince = nowms();
    c.state = slotstate::REQUEST_HEADER;
    return i;
}

void closeallconns()
{
    for (browserconn &c : browserconns)
        c.closeconn();
}

int slotdeadlinems()
{
    int64_t earliest = -1;
    for (const browserconn &c : browserconns) {
        int64_t end = c.state == slotstate::DRAIN ? c.drainuntil : c.awaitsrequest() ? c.idlesince + SLOT_IDLE_MS : -1;
        if (end >= 0 && (earliest < 0 || end < earliest))
            earliest = end;
    }
    if (earliest < 0)
        return -1;
    int64_t left = earliest - nowms();
    constexpr int64_t longest = SLOT_IDLE_MS > DRAIN_MS ? SLOT_IDLE_MS : DRAIN_MS;
    return left <= 0 ? 0 : static_cast<int>(left < longest ? left : longest);
}

bool browserconn::awaitsrequest() const
{
    return state == slotstate::REQUEST_HEADER && requestfill == 0;
}

void browserconn::closeconn()
{
    closewatched(socket);
    if (channel != nullptr) {
        // Every close with a channel still held cuts its exchange short; a delivered reply
        // has released the channel before any close.
        netchannels.release(channel, true);
        channel = nullptr;
    }
    state = slotstate::FREE;
}

bool browserconn::haswork() const
{
    if (state == slotstate::REQUEST_SEND)
        return channel == nullptr ? netchannels.isfree(route) : writerefused && channel->canwrite() != 0;
    if ((state != slotstate::RESPONSE_HEADER && state != slotstate::RESPONSE_SEND) || channel == nullptr)
        return false;
    int r = channel->canread();
    if (r > 0)
        return responsefill < BC_BUFFER;
    // The end with undelivered bytes waits for the browser's socket, not for the channel.
    return r < 0 && !(responsefill > 0 && state == slotstate::RESPONSE_SEND && (mode == transfermode::UNTIL_CLOSE || remaining > 0));
}

void browserconn::addconnfds(socketset &sets) const
{
    if (state == slotstate::FREE)
        return;
    // A full request buffer is not read: the browser is held back by TCP, not by a spin on
    // a readable socket.
    if (requestfill < BC_BUFFER || state == slotstate::DRAIN)
        sets.addread(socket);
    sets.addexcept(socket);
    bool sendable = state == slotstate::REPLY_CLOSE ||
                    (state == slotstate::RESPONSE_SEND && (mode == transfermode::UNTIL_CLOSE || remaining > 0));
    if (sendable && responsefill > 0)
        sets.addwrite(socket);
}

void browserconn::handleconn(socketset &sets)
{
    if (state == slotstate::FREE)
        return;
    if (sets.isexcept(socket)) {
        closeconn();
        return;
    }
    if (state == slotstate::DRAIN) {
        if (sets.isread(socket)) {
            netio::iosize r = netio::recvsome(socket, request, BC_BUFFER);
            if (r == 0 || r == -1)
                closeconn();
        }
        if (state == slotstate::DRAIN && nowms() >= drainuntil)
            closeconn();
        return;
    }
    if (sets.isread(socket) && requestfill < BC_BUFFER) {
        receive();
        if (state == slotstate::FREE)
            return;
    }
    if (awaitsrequest() && nowms() - idlesince >= SLOT_IDLE_MS) {
        closeconn(); // no byte of a request in time: see SLOT_IDLE_MS
        return;
    }
    if (state == slotstate::REQUEST_SEND)
        sendrequest();
    if (state == slotstate::RESPONSE_HEADER || state == slotstate::RESPONSE_SEND) {
        if (!readresponse())
            return;
        // An interim 1xx reply brings the slot back here with the final reply buffered.
        while (state == slotstate::RESPONSE_HEADER || state == slotstate::RESPONSE_SEND) {
            if (state == slotstate::RESPONSE_HEADER)
                checkresponse();
            if (state != slotstate::RESPONSE_SEND)
                break;
            sendresponse(sets);
            if (state != slotstate::RESPONSE_HEADER)
                break;
        }
    }
    if (state == slotstate::REPLY_CLOSE) {
        netio::iosize s = netio::sendsome(socket, response, responsefill);
        if (s < 0) {
            closeconn();
            return;
        }
        consume(response, responsefill, static_cast<std::size_t>(s));
        if (responsefill == 0)
            startdrain();
    }
}

void browserconn::receive()
{
    netio::iosize r = netio::recvsome(socket, request + requestfill, BC_BUFFER - requestfill);
    if (r == -2)
        return;
    if (r <= 0) {
        closeconn();
        return;
    }
    if (state == slotstate::REPLY_CLOSE) {
        return; // the connection is ending; what the browser sends is dropped
    }
    requestfill += static_cast<uint32_t>(r);
    if (state == slotstate::REQUEST_HEADER)
        checkrequest();
}

void browserconn::ownreply(int code)
{
    std::string_view text = ownreplytext(code);
    std::memcpy(response, text.data(), text.size());
    replyclose(text.size());
}

void browserconn::redirect(std::string_view origin, std::string_view target)
{
    std::size_t n = makeredirect(response, BC_CAPACITY, origin, target);
    if (n == 0) {
        ownreply(431);
        return;
    }
    replyclose(n);
}

void browserconn::replyclose(std::size_t length)
{
    if (channel != nullptr) {
        netchannels.release(channel, true);
        channel = nullptr;
    }
    responsefill = static_cast<uint32_t>(length);
    requestfill = 0;
    requestscanned = responsescanned = 0;
    state = slotstate::REPLY_CLOSE;
}

void browserconn::startdrain()
{
    netio::shutdownsend(socket);
    requestfill = 0;
    requestscanned = 0;
    idlesince = nowms();
    drainuntil = idlesince + DRAIN_MS;
    state = slotstate::DRAIN;
}

void browserconn::checkrequest()
{
    // RFC 9112 section 2.2: empty lines before a request line are ignored.
    std::size_t skip = 0;
    while (skip < requestfill && (request[skip] == '\r' || request[skip] == '\n'))
        ++skip;
    consume(request, requestfill, skip);
    requestscanned = requestscanned > skip ? requestscanned - skip : 0;
    if (requestfill == 0)
        return;
    std::size_t headlen = 0;
    httpresult found = findrequestend(request, requestfill, requestscanned, headlen);
    if (found == httpresult::MALFORMED) {
        ownreply(400);
        return;
    }
    if (found == httpresult::MORE) {
        if (requestfill >= BC_BUFFER)
            ownreply(431);
        return;
    }
    requestscanned = 0;
    // The one walk over the field lines: everything below reads the table.
    httphead head;
    if (parserequesthead(request, headlen, head, &fields) == httpresult::MALFORMED) {
        ownreply(head.error); // 400, or 431 for more fields than the table holds
        return;
    }
    std::string_view target(request + head.targetpos, head.targetlen);
    route = startswith(target, "/lumekolocal") ? requestroute::LOCAL : startswith(target, "/auxch") ? requestroute::AUX : requestroute::GATE;
    switch (guardrequest({request, head.methodlen}, target, fields, route == requestroute::LOCAL)) {
    case guardverdict::SERVE:
        break;
    case guardverdict::REFUSE:
        ownreply(403);
        return;
    case guardverdict::MALFORMED:
        ownreply(400);
        return;
    case guardverdict::TOKENORIGIN:
        redirect(TOKEN_ORIGIN, target);
        return;
    case guardverdict::GATEORIGIN:
        redirect(LOCAL_ORIGIN, target);
        return;
    }
    headedit edit{request, requestfill, BC_CAPACITY, head.headlen};
    edit.fields = &fields;
    if (route == requestroute::AUX) {
        // The prefix goes; what is left always begins with "/" ("/auxch" -> "/").
        bool slash = target.size() > 6 && target[6] == '/';
        edit.replace(slash ? head.targetpos : head.targetpos + 1, slash ? 6 : 5, "");
    }
    bool fits = (route == requestroute::LOCAL || droptokenreferer(edit)) &&
                rewriterequestaddresses(edit, route, currentnames());
    requestfill = static_cast<uint32_t>(edit.fill);
    if (!fits) {
        ownreply(431);
        return;
    }
    // An edit can break a field line or, with an empty name, end the head early: only an
    // edited head is read again, from its first byte.
    if (edit.changed && readrequesthead(request, requestfill, head, &fields) != httpresult::DONE) {
        ownreply(400);
        return;
    }
    mode = head.mode;
    headrequest = head.headmethod;
    remaining = head.headlen + (mode == transfermode::COUNTED ? head.bodylength : 0);
    state = slotstate::REQUEST_SEND;
}

void browserconn::sendrequest()
{
    writerefused = false;
    if (channel == nullptr && (channel = netchannels.acquire(route)) == nullptr)
        return; // none free: the request waits and the lease is tried next cycle
    for (;;) {
        if (remaining == 0 && mode != transfermode::COUNTED) {
            uint64_t piece = 0;
            httpresult r = nextchunkpiece(request, requestfill, mode, piece);
            if (r == httpresult::MORE)
                break;
            if (r == httpresult::MALFORMED) {
                ownreply(400);
                return;
            }
            remaining = piece;
            continue;
        }
        if (remaining == 0 || requestfill == 0)
            break;
        int n = static_cast<int>(remaining < requestfill ? remaining : requestfill);
        int k = channel->write(request, n);
        if (k <= 0) {
            if (channel->isidle())
                closeconn();
            else
                writerefused = true;
            return;
        }
        consume(request, requestfill, static_cast<std::size_t>(k));
        remaining -= static_cast<uint64_t>(k);
    }
    if (mode == transfermode::COUNTED && remaining == 0) {
        state = slotstate::RESPONSE_HEADER;
        channel->requestwritten();
    }
}

// Pulls what the channel holds. False when the slot has closed.
bool browserconn::readresponse()
{
    // After a rewrite the buffer may hold more than BC_BUFFER; it is sent down first.
    int room = responsefill < BC_BUFFER ? static_cast<int>(BC_BUFFER - responsefill) : 0;
    int r = room > 0 ? channel->read(response + responsefill, room) : 0;
    if (r > 0) {
        responsefill += static_cast<uint32_t>(r);
        return true;
    }
    if (r == 0)
        return true;
    // The channel's data has ended.
    if (responsefill > 0 && state == slotstate::RESPONSE_SEND && (mode == transfermode::UNTIL_CLOSE || remaining > 0))
        return true; // deliver what is buffered first; the next read reports the end again
    if (responsefill == 0 && state == slotstate::RESPONSE_SEND && mode == transfermode::UNTIL_CLOSE) {
        // RFC 9112 section 6.3: this reply was delimited by the end of the data.
        netchannels.release(channel, false);
        channel = nullptr;
        closeconn();
        return false;
    }
    if (state == slotstate::RESPONSE_HEADER && responsefill > 0) {
        ownreply(502); // a head that can never complete
        return true;
    }
    closeconn();
    return false;
}

void browserconn::checkresponse()
{
    std::size_t end = findheadend(response, responsefill, responsescanned);
    if (end == 0) {
        if (responsefill >= BC_BUFFER)
            ownreply(502);
        return;
    }
    responsescanned = 0;
    // Mending only shortens the head and leaves its blank line last.
    headedit mend{response, responsefill, BC_CAPACITY, end};
    normaliseresponsehead(mend);
    responsefill = static_cast<uint32_t>(mend.fill);
    httphead head;
    if (parseresponsehead(response, mend.headend, headrequest, head, &fields) == httpresult::MALFORMED) {
        ownreply(502);
        return;
    }
    headedit edit{response, responsefill, BC_CAPACITY, head.headlen};
    edit.fields = &fields;
    bool fits = rewriteresponseaddresses(edit, route, currentnames()) &&
                (route != requestroute::LOCAL || head.status < 200 || addframerefusal(edit));
    responsefill = static_cast<uint32_t>(edit.fill);
    if (!fits || (edit.changed && readresponsehead(response, responsefill, headrequest, head, &fields) != httpresult::DONE)) {
        ownreply(502);
        return;
    }
    mode = head.mode;
    status = head.status;
    serverends = head.serverends;
    remaining = head.headlen + (mode == transfermode::COUNTED ? head.bodylength : 0);
    state = slotstate::RESPONSE_SEND;
}

void browserconn::sendresponse(socketset &sets)
{
    (void)sets; // sends are tried at once; a socket that would block is watched next cycle
    for (;;) {
        std::size_t n = responsefill;
        if (mode != transfermode::UNTIL_CLOSE) {
            if (remaining == 0 && mode != transfermode::COUNTED) {
                uint64_t piece = 0;
                httpresult r = nextchunkpiece(response, responsefill, mode, piece);
                if (r == httpresult::MALFORMED)
                    closeconn(); // part of the reply is out; nothing sound can follow
                if (r != httpresult::DONE)
                    return;
                remaining = piece;
                continue;
            }
            if (remaining == 0) {
                delivered();
                return;
            }
            if (remaining < n)
                n = static_cast<std::size_t>(remaining);
        }
        if (n == 0)
            return;
        netio::iosize s = netio::sendsome(socket, response, n);
        if (s < 0) {
            closeconn();
            return;
        }
        if (s == 0)
            return;
        consume(response, responsefill, static_cast<std::size_t>(s));
        if (mode != transfermode::UNTIL_CLOSE)
            remaining -= static_cast<uint64_t>(s);
    }
}

void browserconn::delivered()
{
    if (status >= 100 && status < 200 && status != 101) {
        state = slotstate::RESPONSE_HEADER; // the final reply follows on the same exchange
        return;
    }
    bool failed = channel->isfailed();
    bool local = !channel->issecure();
    // Bytes beyond the reply, or a switch to another protocol, leave the channel out of
    // step with HTTP: it is reset and the browser connection ends.
    if (status == 101 || responsefill > 0) {
        closeconn();
        return;
    }
    // A failed channel has ended already; its page is ours, not the server's word.
    netchannels.release(channel, serverends && !failed);
    channel = nullptr;
    if (failed || local) {
        closeconn();
        return;
    }
    state = slotstate::REQUEST_HEADER;
    idlesince = nowms();
    if (requestfill > 0)
        checkrequest(); // a pipelined request already waits
}
