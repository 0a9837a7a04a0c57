// Arbitrary request and response bytes, split at arbitrary points, through the head reader,
// the rewriting and the chunk bookkeeping of a real browser connection slot. The harness is
// the loop: one slot on a socket pair, channels that hand out the input's reply pieces.
// The response-head mends run on the whole input as well.
// Faults it finds: crashes, reads or writes outside the buffers (sanitizers), and a slot
// that stays busy after its browser has gone.
//
// Input: byte 0 picks the rewriting names; then records of [kind][length][bytes]:
// kind % 4 = 0 browser sends, 1 channel reply piece, 2 channel data ends, 3 a cycle passes.
#include "common/netio.h"
#include "common/socketset.h"
#include "gateway/engine/browserconn.h"
#include "gateway/engine/channelpool.h"
#include "gateway/http/headedit.h"
#include "gateway/http/headnormal.h"
#include "gateway/http/rewrite.h"
#include "gateway/token/gatesettings.h"
#include "gateway/http/httpheader.h"
#include "testnet.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>

namespace {

class fuzzchannel final : public duplexchannel {
public:
    explicit fuzzchannel(int s) : secure(s) {}
    std::deque<std::string> pieces;
    bool ended = false;

    bool issecure() override { return secure; }
    int getid() override { return id; }
    void open(int newid) override { id = newid; }
    void reset(bool force) override
    {
        if (force)
            pieces.clear();
    }
    void close() override {}
    bool isidle() override { return false; }
    bool isfailed() override { return false; }
    int write(const char *, int len) override { return len > 700 ? 700 : len; }
    int read(char *buffer, int len) override
    {
        if (pieces.empty())
            return ended ? -1 : 0;
        std::string &p = pieces.front();
        int n = len < static_cast<int>(p.size()) ? len : static_cast<int>(p.size());
        std::memcpy(buffer, p.data(), static_cast<std::size_t>(n));
        p.erase(0, static_cast<std::size_t>(n));
        if (p.empty())
            pieces.pop_front();
        return n;
    }
    void addfds(socketset &) override {}
    void handlefds(socketset &) override {}

private:
    int secure;
    int id = 0;
};

// How long a cycle after the browser's close may wait for its socket to report the end.
constexpr int ENDWAIT_MS = 200;

fuzzchannel gates[4] = {fuzzchannel(1), fuzzchannel(1), fuzzchannel(1), fuzzchannel(1)};
fuzzchannel localone(0);

void setnames(uint8_t pick)
{
    static const std::string longname(255, 'L');
    static const char *const names[] = {"localhost:28016", "a", "", "gate.example:8443", nullptr};
    gatesettings s = initialgatesettings();
    const char *local = names[pick % 5] ? names[pick % 5] : longname.c_str();
    const char *aux = names[(pick / 5) % 5] ? names[(pick / 5) % 5] : longname.c_str();
    std::snprintf(s.localaddress, sizeof s.localaddress, "%s", local);
    std::snprintf(s.auxlocaladdress, sizeof s.auxlocaladdress, "%s", aux);
    writegatesettings(s);
}

// A cycle of the loop; waitms bounds the wait for the slot's socket (0: a look only).
void cycle(socketset &sets, int peer, int waitms = 0)
{
    browserconn &slot = browserconns[0];
    sets.clear();
    slot.addconnfds(sets);
    sets.wait(waitms);
    slot.handleconn(sets);
    char sink[65536];
    while (peer >= 0 && netio::recvsome(peer, sink, sizeof sink) > 0) {
    }
    if (slot.requestfill > BC_CAPACITY || slot.responsefill > BC_CAPACITY)
        std::abort();
}

// The pure parsers on the whole input as well, as both a request and a response.
void parsers(const char *data, std::size_t size)
{
    httphead head;
    uint64_t total = 0;
    framerequest(data, size, head, total);
    readresponsehead(data, size, (size & 1) != 0, head);
    transfermode mode = transfermode::CHUNK_SIZE;
    uint64_t piece = 0;
    nextchunkpiece(data, size, mode, piece);
    static char buffer[BC_BUFFER + 1];
    std::size_t n = size < BC_BUFFER ? size : BC_BUFFER;
    std::memcpy(buffer, data, n);
    std::size_t end = findheadend(buffer, n);
    if (end != 0) {
        headedit edit{buffer, n, BC_BUFFER, end};
        // Mending only ever shortens a head, and what it leaves is still one head.
        if (!normaliseresponsehead(edit) || edit.fill > n || edit.headend > edit.fill ||
            findheadend(buffer, edit.fill) != edit.headend)
            std::abort();
        // The rewriting reads the field table when the mended head could be read.
        static httpfields fields;
        if (readresponsehead(buffer, edit.fill, false, head, &fields) == httpresult::DONE)
            edit.fields = &fields;
        rewriteresponseaddresses(edit, requestroute::AUX, {"x:1", std::string_view(buffer, 0)});
        if (edit.fill > BC_BUFFER || edit.headend > edit.fill)
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    parsers(reinterpret_cast<const char *>(data), size);
    setnames(data[0]);
    for (int i = 0; i < SSL_CHANNELS; ++i) {
        gates[i].pieces.clear();
        gates[i].ended = false;
        gates[i].inuse = 0;
        netchannels.setsecure(i, &gates[i]);
    }
    localone.pieces.clear();
    localone.ended = false;
    localone.inuse = 0;
    netchannels.setlocal(&localone);

    int pair[2];
    if (!testnet::streampair(pair))
        return 0;
    if (acceptconn(pair[0]) != 0)
        std::abort();
    static socketset sets;
    std::size_t pos = 1;
    while (pos + 2 <= size) {
        int kind = data[pos] % 4;
        std::size_t len = data[pos + 1];
        pos += 2;
        if (len > size - pos)
            len = size - pos;
        std::string bytes(reinterpret_cast<const char *>(data + pos), len);
        pos += len;
        if (kind == 0)
            (void)netio::sendsome(pair[1], bytes.data(), bytes.size());
        for (fuzzchannel *c : {&gates[0], &gates[1], &gates[2], &gates[3], &localone}) {
            if (kind == 1 && c->inuse)
                c->pieces.push_back(bytes);
            if (kind == 2 && c->inuse)
                c->ended = true;
        }
        cycle(sets, pair[1]);
    }
    // The browser leaves and the channels' data ends: whatever the slot was doing, it must
    // be free within a few cycles. A close alone ends the stream only once nothing else
    // holds the socket, which can be a moment after close() returns: on a busy machine
    // about one close in a few million reached the slot's socket microseconds later than
    // four looks, and the slot, rightly still waiting, was taken for stuck. The browser's
    // end is therefore shut first, which ends the stream within the call, and each cycle
    // may wait a little for the socket (a loopback pair delivers its end a little later).
    // The wait ends the moment the socket reports, so an input costs no more; a slot still
    // busy after the four cycles has missed an end it was shown.
    netio::shutdownsend(pair[1]);
    netio::closefd(pair[1]);
    for (fuzzchannel *c : {&gates[0], &gates[1], &gates[2], &gates[3], &localone})
        c->ended = true;
    for (int i = 0; i < 4 && browserconns[0].state != slotstate::FREE; ++i)
        cycle(sets, -1, ENDWAIT_MS);
    if (browserconns[0].state != slotstate::FREE)
        std::abort();
    closeallconns();
    for (fuzzchannel *c : {&gates[0], &gates[1], &gates[2], &gates[3], &localone})
        if (c->inuse)
            std::abort(); // a lease outlived its connection
    return 0;
}
