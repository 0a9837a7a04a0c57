#include "gateway/engine/browserconn.h"

#include "common/netio.h"
#include "gateway/engine/headnormal.h"
#include "gateway/engine/ownreplies.h"
#include "gateway/engine/requestguard.h"
#include "gateway/engine/rewrite.h"
#include "gateway/token/channels.h"
#include "gateway/token/gatesettings.h"
#include "gateway/token/httpheader.h"

#include <chrono>
#include <cstring>
#include <sys/socket.h>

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

bool islocalhost(std::string_view host)
{
    return equalnocase(host, "localhost:28016") || equalnocase(host, "127.0.0.1:28016");
}

bool islocalorigin(std::string_view origin)
{
    return equalnocase(origin, "http://localhost:28016") || equalnocase(origin, "http://127.0.0.1:28016");
}

// Refusals that protect the local port from the web pages a browser opens (DNS rebinding,
// cross-site requests to the token's own API). Returns 0 or the status to answer.
int refusal(const char *data, std::size_t headlen, bool local)
{
    httpfield f{};
    if (findfield(data, headlen, "Host", 0, f)) {
        httpfield again{};
        if (findfield(data, headlen, "Host", f.lineend + 2, again))
            return 400; // RFC 9112 section 3.2
        if (!islocalhost({data + f.valuepos, f.valueend - f.valuepos}))
            return 403;
    }
    if (local && findfield(data, headlen, "Origin", 0, f) && !islocalorigin({data + f.valuepos, f.valueend - f.valuepos}))
        return 403;
    return crosssiterefusal(data, headlen);
}

// RFC 9112 section 9.3: the server closes after this response when it names the "close"
// option, or speaks HTTP/1.0 without "keep-alive". Its channel must not be lent again: the
// next request would be written while the server closes and get nothing back.
bool serverclosesafter(const char *data, std::size_t headlen)
{
    bool close = false;
    bool keepalive = false;
    httpfield f{};
    for (std::size_t from = 0; findfield(data, headlen, "Connection", from, f); from = f.lineend + 2) {
        std::string_view options{data + f.valuepos, f.valueend - f.valuepos};
        while (!options.empty()) {
            std::size_t comma = options.find(',');
            std::string_view option = options.substr(0, comma);
            options = comma == std::string_view::npos ? std::string_view{} : options.substr(comma + 1);
            while (!option.empty() && (option.front() == ' ' || option.front() == '\t'))
                option.remove_prefix(1);
            while (!option.empty() && (option.back() == ' ' || option.back() == '\t'))
                option.remove_suffix(1);
            close = close || equalnocase(option, "close");
            keepalive = keepalive || equalnocase(option, "keep-alive");
        }
    }
    return close || (startswith({data, headlen}, "HTTP/1.0") && !keepalive);
}

outputstream *lease(outputstream *channel, int id)
{
    if (channel == nullptr || channel->inuse)
        return nullptr;
    channel->inuse = 1;
    channel->open(id);
    return channel;
}

} // namespace

outputstream *acquirechannel(int route)
{
    if (route == ROUTE_LOCAL)
        return lease(localchannel, 0);
    if (route == ROUTE_AUX)
        return lease(sslchannels[AUX_CHANNEL_ID], AUX_CHANNEL_ID);
    for (int id = 0; id < AUX_CHANNEL_ID; ++id)
        if (outputstream *c = lease(sslchannels[id], id))
            return c;
    return nullptr;
}

bool channelfree(int route)
{
    auto isfree = [](outputstream *c) { return c != nullptr && !c->inuse; };
    if (route == ROUTE_LOCAL)
        return isfree(localchannel);
    if (route == ROUTE_AUX)
        return isfree(sslchannels[AUX_CHANNEL_ID]);
    for (int id = 0; id < AUX_CHANNEL_ID; ++id)
        if (isfree(sslchannels[id]))
            return true;
    return false;
}

void releasechannel(outputstream *channel, int abort)
{
    channel->reset(abort);
    channel->inuse = 0;
}

int acceptconn(int socket)
{
    for (int i = 0; i < BROWSER_CONNS; ++i) {
        browserconn &c = browserconns[i];
        if (c.state != BC_FREE)
            continue;
        netio::setnodelay(socket);
        c.socket = socket;
        c.channel = nullptr;
        c.requestfill = c.responsefill = 0;
        c.remaining = 0;
        c.state = BC_REQUEST_HEADER;
        return i;
    }
    closewatched(socket);
    return -1;
}

void closeallconns()
{
    for (browserconn &c : browserconns)
        c.closeconn();
}

void browserconn::closeconn()
{
    closewatched(socket);
    if (channel != nullptr) {
        // Every close with a channel still held cuts its exchange short; a delivered reply
        // has released the channel before any close.
        releasechannel(channel, 1);
        channel = nullptr;
    }
    state = BC_FREE;
}

bool browserconn::haswork() const
{
    return state == BC_REQUEST_SEND && channel == nullptr && channelfree(route);
}

void browserconn::addconnfds(socketset &sets) const
{
    if (state == BC_FREE)
        return;
    // A full request buffer is not read: the browser is held back by TCP, not by a spin on
    // a readable socket.
    if (requestfill < BC_BUFFER || state == BC_DRAIN)
        sets.addread(socket);
    sets.addexcept(socket);
    bool sendable = state == BC_REPLY_CLOSE ||
                    (state == BC_RESPONSE_SEND && (mode == TM_UNTIL_CLOSE || remaining > 0));
    if (sendable && responsefill > 0)
        sets.addwrite(socket);
}

void browserconn::handleconn(socketset &sets)
{
    if (state == BC_FREE)
        return;
    if (sets.isexcept(socket)) {
        closeconn();
        return;
    }
    if (state == BC_DRAIN) {
        if (sets.isread(socket)) {
            ssize_t r = netio::recvsome(socket, request, BC_BUFFER);
            if (r == 0 || r == -1)
                closeconn();
        }
        if (state == BC_DRAIN && nowms() >= drainuntil)
            closeconn();
        return;
    }
    if (sets.isread(socket) && requestfill < BC_BUFFER) {
        receive();
        if (state == BC_FREE)
            return;
    }
    if (state == BC_REQUEST_SEND)
        sendrequest();
    if (state == BC_RESPONSE_HEADER || state == BC_RESPONSE_SEND) {
        if (!readresponse())
            return;
        // An interim 1xx reply brings the slot back here with the final reply buffered.
        while (state == BC_RESPONSE_HEADER || state == BC_RESPONSE_SEND) {
            if (state == BC_RESPONSE_HEADER)
                checkresponse();
            if (state != BC_RESPONSE_SEND)
                break;
            sendresponse(sets);
            if (state != BC_RESPONSE_HEADER)
                break;
        }
    }
    if (state == BC_REPLY_CLOSE) {
        ssize_t s = netio::sendsome(socket, response, responsefill);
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
    ssize_t r = netio::recvsome(socket, request + requestfill, BC_BUFFER - requestfill);
    if (r == -2)
        return;
    if (r <= 0) {
        closeconn();
        return;
    }
    if (state == BC_REPLY_CLOSE) {
        return; // the connection is ending; what the browser sends is dropped
    }
    requestfill += static_cast<uint32_t>(r);
    if (state == BC_REQUEST_HEADER)
        checkrequest();
}

void browserconn::ownreply(int code)
{
    if (channel != nullptr) {
        releasechannel(channel, 1);
        channel = nullptr;
    }
    std::string_view text = ownreplytext(code);
    std::memcpy(response, text.data(), text.size());
    responsefill = static_cast<uint32_t>(text.size());
    requestfill = 0;
    state = BC_REPLY_CLOSE;
}

void browserconn::startdrain()
{
    ::shutdown(socket, SHUT_WR);
    requestfill = 0;
    drainuntil = nowms() + DRAIN_MS;
    state = BC_DRAIN;
}

void browserconn::checkrequest()
{
    // RFC 9112 section 2.2: empty lines before a request line are ignored.
    std::size_t skip = 0;
    while (skip < requestfill && (request[skip] == '\r' || request[skip] == '\n'))
        ++skip;
    consume(request, requestfill, skip);
    if (requestfill == 0)
        return;
    httphead head;
    int r = readrequesthead(request, requestfill, head);
    if (r == HTTP_MORE) {
        if (requestfill >= BC_BUFFER)
            ownreply(431);
        return;
    }
    if (r == HTTP_ERROR) {
        ownreply(400);
        return;
    }
    std::string_view target(request + head.targetpos, head.targetlen);
    route = startswith(target, "/lumekolocal") ? ROUTE_LOCAL : startswith(target, "/auxch") ? ROUTE_AUX : ROUTE_GATE;
    if (int refused = refusal(request, head.headlen, route == ROUTE_LOCAL)) {
        ownreply(refused);
        return;
    }
    headedit edit{request, requestfill, BC_CAPACITY, head.headlen};
    if (route == ROUTE_AUX) {
        // The prefix goes; what is left always begins with "/" ("/auxch" -> "/").
        bool slash = target.size() > 6 && target[6] == '/';
        edit.replace(slash ? head.targetpos : head.targetpos + 1, slash ? 6 : 5, "");
    }
    bool fits = rewriterequestaddresses(edit, route, currentnames());
    requestfill = static_cast<uint32_t>(edit.fill);
    if (!fits) {
        ownreply(431);
        return;
    }
    if (readrequesthead(request, requestfill, head) != HTTP_DONE) {
        ownreply(400);
        return;
    }
    mode = head.mode;
    headrequest = head.headmethod;
    remaining = head.headlen + (mode == TM_COUNTED ? head.bodylength : 0);
    state = BC_REQUEST_SEND;
}

void browserconn::sendrequest()
{
    if (channel == nullptr && (channel = acquirechannel(route)) == nullptr)
        return; // none free: the request waits and the lease is tried next cycle
    for (;;) {
        if (remaining == 0 && mode != TM_COUNTED) {
            uint64_t piece = 0;
            int r = nextchunkpiece(request, requestfill, mode, piece);
            if (r == HTTP_MORE)
                break;
            if (r == HTTP_ERROR) {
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
            return;
        }
        consume(request, requestfill, static_cast<std::size_t>(k));
        remaining -= static_cast<uint64_t>(k);
    }
    if (mode == TM_COUNTED && remaining == 0)
        state = BC_RESPONSE_HEADER;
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
    if (responsefill > 0 && state == BC_RESPONSE_SEND && (mode == TM_UNTIL_CLOSE || remaining > 0))
        return true; // deliver what is buffered first; the next read reports the end again
    if (responsefill == 0 && state == BC_RESPONSE_SEND && mode == TM_UNTIL_CLOSE) {
        // RFC 9112 section 6.3: this reply was delimited by the end of the data.
        releasechannel(channel, 0);
        channel = nullptr;
        closeconn();
        return false;
    }
    if (state == BC_RESPONSE_HEADER && responsefill > 0) {
        ownreply(502); // a head that can never complete
        return true;
    }
    closeconn();
    return false;
}

void browserconn::checkresponse()
{
    if (std::size_t end = findheadend(response, responsefill); end != 0) {
        headedit mend{response, responsefill, BC_CAPACITY, end};
        normaliseresponsehead(mend);
        responsefill = static_cast<uint32_t>(mend.fill);
    }
    httphead head;
    int r = readresponsehead(response, responsefill, headrequest, head);
    if (r == HTTP_MORE) {
        if (responsefill >= BC_BUFFER)
            ownreply(502);
        return;
    }
    if (r == HTTP_ERROR) {
        ownreply(502);
        return;
    }
    headedit edit{response, responsefill, BC_CAPACITY, head.headlen};
    bool fits = rewriteresponseaddresses(edit, route, currentnames());
    responsefill = static_cast<uint32_t>(edit.fill);
    if (!fits || readresponsehead(response, responsefill, headrequest, head) != HTTP_DONE) {
        ownreply(502);
        return;
    }
    mode = head.mode;
    status = head.status;
    serverends = serverclosesafter(response, head.headlen);
    remaining = head.headlen + (mode == TM_COUNTED ? head.bodylength : 0);
    state = BC_RESPONSE_SEND;
}

void browserconn::sendresponse(socketset &sets)
{
    (void)sets; // sends are tried at once; a socket that would block is watched next cycle
    for (;;) {
        std::size_t n = responsefill;
        if (mode != TM_UNTIL_CLOSE) {
            if (remaining == 0 && mode != TM_COUNTED) {
                uint64_t piece = 0;
                int r = nextchunkpiece(response, responsefill, mode, piece);
                if (r == HTTP_ERROR)
                    closeconn(); // part of the reply is out; nothing sound can follow
                if (r != HTTP_DONE)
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
        ssize_t s = netio::sendsome(socket, response, n);
        if (s < 0) {
            closeconn();
            return;
        }
        if (s == 0)
            return;
        consume(response, responsefill, static_cast<std::size_t>(s));
        if (mode != TM_UNTIL_CLOSE)
            remaining -= static_cast<uint64_t>(s);
    }
}

void browserconn::delivered()
{
    if (status >= 100 && status < 200 && status != 101) {
        state = BC_RESPONSE_HEADER; // the final reply follows on the same exchange
        return;
    }
    bool failed = channel->isfailed() != 0;
    bool local = channel->issecure() == 0;
    // Bytes beyond the reply, or a switch to another protocol, leave the channel out of
    // step with HTTP: it is reset and the browser connection ends.
    if (status == 101 || responsefill > 0) {
        closeconn();
        return;
    }
    // A failed channel has ended already; its page is ours, not the server's word.
    releasechannel(channel, serverends && !failed ? 1 : 0);
    channel = nullptr;
    if (failed || local) {
        closeconn();
        return;
    }
    state = BC_REQUEST_HEADER;
    if (requestfill > 0)
        checkrequest(); // a pipelined request already waits
}
