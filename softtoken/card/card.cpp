/*
 * Answers command frames by handing them to the web service, the device settings or the TLS
 * engine. transmit() parses the frame, run() picks the handler, and the handler fills the shared
 * replywriter and returns a result code, which transmit() may still replace before adding the
 * status bytes. The device state belongs to the caller and must outlive the card; web exists
 * exactly when state does. Update mode is a gate in run() that outlasts reset() and poweroff().
 */
#include "softtoken/card/card.h"

#include "softtoken/store/settingsblock.h"
#include "softtoken/tls/tlsengine.h"
#include "softtoken/store/tokenstate.h"
#include "softtoken/web/webservice.h"

#include <algorithm>
#include <cstring>
#include <vector>

tokencard::tokencard(tokendevicestate *s, bool diagecho) : state(s), echo(diagecho)
{
    if (state != nullptr)
        web = std::make_unique<webservice>(*state);
#ifdef SOFTTOKEN_HAVE_TLSENGINE
    // The deleter is set here, where tlsengine is a complete type; the header only declares it.
    engine = {new tlsengine(), [](tlsengine *e) { delete e; }};
#endif
}

tokencard::~tokencard() = default;

size_t tokencard::transmit(const uint8_t *frame, size_t len, uint8_t *reply)
{
    replywriter out(reply, TOKEN_REPLY_MAX);
    ++stats.commands;
    std::memset(stats.lastheader, 0, sizeof stats.lastheader);
    // A frame shorter than the header is recorded with zeros behind it, not with leftovers of the
    // previous command.
    std::memcpy(stats.lastheader, frame, std::min(len, TOKEN_HEADER));
    stats.lastlen = len;

    tokencommand cmd;
    frameerror e = parsecommand(frame, len, cmd);
    if (e != frameerror::none) {
        ++stats.refused;
        // Parsing failed, so cmd.ins is not usable; the instruction is read from the raw frame, if
        // it is long enough to have one.
        const bool local = len >= 2 && frame[1] == INS_LOCAL_HTTP;
        return out.finish(statusbyte(e), local ? uint8_t{LOCAL_REFUSED} : uint8_t{RESULT_FRAME_REFUSED});
    }
    uint8_t result = run(cmd, out);
    if (out.failed()) {
        // Nothing the card builds is longer than a reply; should it be, no cut reply leaves.
        out.clear();
        result = RESULT_BAD_DATA;
    }
    // Chosen before the replacement below, so a refused INS_LOCAL_HTTP still leaves with 0x6F.
    const uint8_t sw1 = result == RESULT_OK ? 0x90 : 0x6F;
    // The gateway reads every INS_LOCAL_HTTP result as bits: 0xF0-0xF4 would say "done"
    // plus new gate and auxiliary settings, resetting every channel on each refusal. A
    // refusal there frees the channel instead, so the browser sees its connection close.
    if (cmd.ins == INS_LOCAL_HTTP && result >= RESULT_FRAME_REFUSED) {
        out.clear();
        result = LOCAL_REFUSED;
    }
    return out.finish(sw1, result);
}

uint8_t tokencard::run(const tokencommand &cmd, replywriter &out)
{
    if (cmd.ins == INS_PING) {
        ++stats.pings;
        return RESULT_OK;
    }
    if (cmd.ins == INS_DIAG_ECHO && echo) {
        (void)out.append(cmd.data, std::min(cmd.datalen, out.room()));
        return RESULT_OK;
    }
    if (cmd.ins == INS_FIRMWARE_UPDATE) {
        // The update itself happens outside the system; until then the card only answers
        // the presence check.
        update = true;
        return RESULT_OK;
    }
    // The order matters: ping, the enabled echo and a repeated update request are handled above
    // and still work in update mode; everything else is refused until leaveupdate().
    if (update)
        return RESULT_UPDATE_MODE;
    switch (cmd.ins) {
    case INS_LOCAL_HTTP:
    case INS_GET_GATE_SETTINGS:
    case INS_GET_AUX_SETTINGS:
    case INS_SET_SETTINGS:
        // This also guards web, which localhttp() uses without a check of its own.
        if (state == nullptr)
            return RESULT_NOT_AVAILABLE;
        if (cmd.ins == INS_LOCAL_HTTP)
            return localhttp(cmd, out);
        if (cmd.ins == INS_SET_SETTINGS)
            return setsettings(cmd);
        return getsettings(cmd, out);
    case INS_TLS_CLOSE:
    case INS_TLS_HANDSHAKE:
    case INS_TLS_DECRYPT:
    case INS_TLS_ENCRYPT:
    case INS_TLS_OPEN:
    case INS_TLS_RENEGOTIATE:
        return tls(cmd, out);
    default:
        return RESULT_UNKNOWN_INS;
    }
}

uint8_t tokencard::localhttp(const tokencommand &cmd, replywriter &out)
{
    if (cmd.datalen < 1)
        return RESULT_BAD_DATA;
    webout.clear();
    // The last data byte is passed as a separate argument and the bytes before it are the piece:
    // with datalen 11, data[10] goes first and 10 bytes follow. A datalen of 1 gives an empty
    // piece.
    uint8_t r = web->piece(cmd.data[cmd.datalen - 1], cmd.data, cmd.datalen - 1, webout);
    if (!out.append(webout.data(), webout.size()))
        return RESULT_BAD_DATA;
    return r;
}

uint8_t tokencard::getsettings(const tokencommand &cmd, replywriter &out)
{
    if (cmd.ins == INS_GET_GATE_SETTINGS && cmd.datalen == 5) {
        // Four little-endian bytes: 10 0E 00 00 (hex) gives 3600. Widening each before the shift
        // keeps a top byte of 0x80 or more from overflowing int. With another data length the
        // clock stays as it is and the settings are still returned.
        uint32_t t = static_cast<uint32_t>(cmd.data[0]) | static_cast<uint32_t>(cmd.data[1]) << 8 |
                     static_cast<uint32_t>(cmd.data[2]) << 16 | static_cast<uint32_t>(cmd.data[3]) << 24;
        state->setclock(t, static_cast<int8_t>(cmd.data[4]));
    }
    std::vector<uint8_t> block;
    bool ok = cmd.ins == INS_GET_GATE_SETTINGS ? state->gateblock(block) : state->auxblock(block);
    if (!ok || !out.append(block.data(), block.size()))
        return RESULT_BAD_DATA;
    return RESULT_OK;
}

uint8_t tokencard::setsettings(const tokencommand &cmd)
{
    std::vector<settingsentry> entries;
    // The whole list is decoded before anything is written, so malformed data changes nothing.
    // Entries of other types are skipped and the answer is still RESULT_OK.
    if (!decodesettings(cmd.data, cmd.datalen, entries))
        return RESULT_BAD_DATA;
    // Only the proxy is the gateway's to write; the servers come with business systems.
    for (const settingsentry &e : entries)
        if (e.type == ST_PROXY && !state->setproxy(e.value))
            return RESULT_BAD_DATA;
    return RESULT_OK;
}

void tokencard::identity(tlsidentity &id) const
{
    if (state == nullptr)
        return;
    id.clientcertpem = state->clientcertpem;
    id.clientkeypem = state->clientkeypem;
    id.trustedpem = state->certs.trustedpem();
    if (const bsrecord *r = state->chosensystem()) {
        id.gatehost = r->gatehost;
        id.auxhost = r->auxhost;
    }
    id.loggedin = loggedin();
}

uint8_t tokencard::tls(const tokencommand &cmd, replywriter &out)
{
#ifdef SOFTTOKEN_HAVE_TLSENGINE
    if (engine && state != nullptr) {
        tlsidentity id;
        // Gathered anew for each command, so a changed login, certificate or chosen system counts
        // from the next command on.
        identity(id);
        size_t replylen = 0;
        // The engine writes straight into the reply buffer behind what is already there, within
        // out.room(); those bytes join the reply only through commit().
        uint8_t r = engine->command(cmd.ins, cmd.data, cmd.datalen, out.data() + out.size(), out.room(), replylen, id);
        if (!out.commit(replylen))
            return RESULT_BAD_DATA;
        return r;
    }
#else
    (void)cmd;
    (void)out;
#endif
    return RESULT_NOT_AVAILABLE;
}

void tokencard::reset()
{
    ++stats.resets;
    if (web)
        web->dropbuffers();
#ifdef SOFTTOKEN_HAVE_TLSENGINE
    if (engine)
        engine->resetall();
#endif
}

void tokencard::poweroff()
{
    // Removal therefore adds one to stats.resets too. Only the logout below sets it apart from a
    // reset.
    reset();
    if (web)
        web->logoutall();
}

int tokencard::handshakes() const
{
#ifdef SOFTTOKEN_HAVE_TLSENGINE
    if (engine)
        return engine->handshakes();
#endif
    return 0;
}

bool tokencard::loggedin() const
{
    return web && web->loggedin();
}
