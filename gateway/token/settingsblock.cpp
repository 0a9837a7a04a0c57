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

// Copies a value as text: at most SETTINGS_TEXT - 1 bytes, always terminated.
void settext(char *out, const uint8_t *value, size_t length)
{
    const size_t n = std::min(length, static_cast<size_t>(SETTINGS_TEXT - 1));
    std::memcpy(out, value, n);
    out[n] = 0;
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
    char text[SETTINGS_TEXT];
    settext(text, value, length);
    const char *start = std::strstr(text, "//");
    if (start == nullptr) {
        std::memcpy(out, text, SETTINGS_TEXT);
        return;
    }
    start += 2;
    const size_t n = std::strcspn(start, "/");
    std::memmove(out, start, n);
    out[n] = 0;
}

void setproxytext(gatesettings &s, const uint8_t *value, size_t length)
{
    settext(s.proxytext, value, length);
    char *split = std::strchr(s.proxytext, ';');
    if (split == nullptr) {
        s.proxycredentials[0] = 0;
        s.proxyauthheader[0] = 0;
        return;
    }
    *split = 0;
    std::strcpy(s.proxycredentials, split + 1);
    std::strcpy(s.proxyauthheader, AUTH_PREFIX);
    const size_t used = sizeof AUTH_PREFIX - 1;
    const size_t n = std::strlen(s.proxycredentials);
    if (base64length(n) <= AUTH_BASE64_MAX)
        base64encode(reinterpret_cast<const uint8_t *>(s.proxycredentials), n, s.proxyauthheader + used,
                     SETTINGS_TEXT - used);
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

bool applygateblock(gatesettings &s, const uint8_t *block, size_t received)
{
    gatesettings next = s;
    settingswalk walk(block, received);
    settingsentry e{};
    while (walk.next(e)) {
        if (e.type == ST_GATE_HOST)
            settext(next.gatehost, e.value, e.length);
        else if (e.type == ST_LOCAL_ADDRESS)
            setlocaladdress(next.localaddress, e.value, e.length);
        else if (e.type == ST_PROXY)
            setproxytext(next, e.value, e.length);
    }
    if (walk.malformed())
        return false;
    s = next;
    return true;
}

bool applyauxblock(gatesettings &s, const uint8_t *block, size_t received)
{
    gatesettings next = s;
    settingswalk walk(block, received);
    settingsentry e{};
    while (walk.next(e)) {
        if (e.type == ST_GATE_HOST)
            settext(next.auxhost, e.value, e.length);
        else if (e.type == ST_LOCAL_ADDRESS)
            setlocaladdress(next.auxlocaladdress, e.value, e.length);
    }
    if (walk.malformed())
        return false;
    s = next;
    return true;
}
