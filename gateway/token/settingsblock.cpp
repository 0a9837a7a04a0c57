#include "gateway/token/settingsblock.h"

#include "common/tokenproto.h"
#include "gateway/token/base64.h"

#include <algorithm>
#include <cstring>

namespace {

// The Basic credentials' Base64 form is sent only up to this length; a longer one leaves
// the line without credentials and the proxy refuses the request.
constexpr size_t AUTH_BASE64_MAX = 127;
constexpr char AUTH_PREFIX[] = "\r\nProxy-Authorization: Basic ";
constexpr int DEFAULT_PROXY_PORT = 8080;

// A value as the text it stands for: a zero byte ends it, and no more than fits a text
// field (SETTINGS_TEXT - 1 bytes) is looked at.
bytecursor valuetext(const uint8_t *value, size_t length)
{
    bytecursor whole(value, std::min(length, static_cast<size_t>(SETTINGS_TEXT - 1)));
    return whole.field('\0');
}

// Copies text into a terminated field of SETTINGS_TEXT bytes (text is never longer). An
// empty text may have no bytes behind it at all (an empty reply), so nothing is copied then.
void puttext(char *out, bytecursor text)
{
    if (text.len > 0)
        std::memcpy(out, text.data, text.len);
    out[text.len] = 0;
}

void settext(char *out, const uint8_t *value, size_t length)
{
    puttext(out, valuetext(value, length));
}

} // namespace

settingswalk::settingswalk(const uint8_t *block, size_t received)
{
    bytecursor whole(block, block == nullptr ? 0 : received);
    uint16_t declared = 0;
    // The block's length counts its own two bytes; what it declares must have arrived.
    if (!whole.u16(declared) || declared < 2 || !whole.bytes(declared - 2u, entries))
        bad = true;
}

bool settingswalk::next(settingsentry &entry)
{
    if (bad || entries.empty())
        return false;
    bytecursor value;
    if (!entries.u8(entry.type) || !entries.u8prefixed(value)) {
        bad = true;
        return false;
    }
    entry.length = static_cast<uint8_t>(value.len);
    entry.value = value.data;
    return true;
}

void setlocaladdress(char *out, const uint8_t *value, size_t length)
{
    bytecursor text = valuetext(value, length);
    bytecursor scheme;
    if (!text.until("//", scheme)) {
        puttext(out, text);
        return;
    }
    puttext(out, text.field('/'));
}

void setproxytext(gatesettings &s, const uint8_t *value, size_t length)
{
    bytecursor text = valuetext(value, length);
    bytecursor hostport;
    if (!text.until(';', hostport)) {
        puttext(s.proxytext, text);
        s.proxycredentials[0] = 0;
        s.proxyauthheader[0] = 0;
        return;
    }
    puttext(s.proxytext, hostport);
    puttext(s.proxycredentials, text);
    std::memcpy(s.proxyauthheader, AUTH_PREFIX, sizeof AUTH_PREFIX);
    const size_t used = sizeof AUTH_PREFIX - 1;
    if (base64length(text.len) <= AUTH_BASE64_MAX)
        base64encode(text.data, text.len, s.proxyauthheader + used, SETTINGS_TEXT - used);
}

bool splitproxy(const char *proxytext, char *host, size_t hostcap, int &port)
{
    bytecursor rest{std::string_view(proxytext)};
    bytecursor name;
    const bool hasport = rest.until(':', name);
    if (!hasport)
        name = rest;
    if (name.empty() || name.len >= hostcap)
        return false;
    std::memcpy(host, name.data, name.len);
    host[name.len] = 0;
    if (!hasport) {
        port = DEFAULT_PROXY_PORT;
        return true;
    }
    uint64_t value = 0;
    if (!rest.decimal(value, 65535) || !rest.empty() || value == 0)
        return false;
    port = static_cast<int>(value);
    return true;
}

namespace {

// Where the entries of one kind of block go: the gate block fills the gate host, the
// remote application's address and the proxy; the auxiliary block the same first two for
// the auxiliary server and has no proxy. Other types are skipped.
using textfield = char (gatesettings::*)[SETTINGS_TEXT];

struct blockfields {
    textfield host;
    textfield localaddress;
    bool proxy;
};

bool applyblock(gatesettings &s, const uint8_t *block, size_t received, const blockfields &into)
{
    gatesettings next = s;
    settingswalk walk(block, received);
    settingsentry e{};
    while (walk.next(e)) {
        if (e.type == ST_GATE_HOST)
            settext(next.*into.host, e.value, e.length);
        else if (e.type == ST_LOCAL_ADDRESS)
            setlocaladdress(next.*into.localaddress, e.value, e.length);
        else if (e.type == ST_PROXY && into.proxy)
            setproxytext(next, e.value, e.length);
    }
    if (walk.malformed())
        return false;
    s = next;
    return true;
}

} // namespace

bool applygateblock(gatesettings &s, const uint8_t *block, size_t received)
{
    return applyblock(s, block, received, {&gatesettings::gatehost, &gatesettings::localaddress, true});
}

bool applyauxblock(gatesettings &s, const uint8_t *block, size_t received)
{
    return applyblock(s, block, received, {&gatesettings::auxhost, &gatesettings::auxlocaladdress, false});
}

size_t makeproxyblock(std::string_view text, uint8_t *out, size_t cap)
{
    const size_t total = text.size() + 4;
    if (text.size() > PROXY_TEXT_MAX || total > cap)
        return 0;
    out[0] = 0;
    out[1] = static_cast<uint8_t>(total);
    out[2] = ST_PROXY;
    out[3] = static_cast<uint8_t>(text.size());
    std::memcpy(out + 4, text.data(), text.size());
    return total;
}
