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
    if (block == nullptr || received < 2) {
        bad = true;
        return;
    }
    const size_t declared = (static_cast<size_t>(block[0]) << 8) | block[1];
    if (declared < 2 || declared > received) {
        bad = true;
        return;
    }
    cursor = block + 2;
    left = declared - 2;
}

bool settingswalk::next(settingsentry &entry)
{
    if (bad || left == 0)
        return false;
    if (left < 2 || static_cast<size_t>(cursor[1]) > left - 2) {
        bad = true;
        return false;
    }
    entry.type = cursor[0];
    entry.length = cursor[1];
    entry.value = cursor + 2;
    cursor += 2 + entry.length;
    left -= 2 + static_cast<size_t>(entry.length);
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
    const char *colon = std::strchr(proxytext, ':');
    const size_t hostlength = colon != nullptr ? static_cast<size_t>(colon - proxytext) : std::strlen(proxytext);
    if (hostlength == 0 || hostlength >= hostcap)
        return false;
    std::memcpy(host, proxytext, hostlength);
    host[hostlength] = 0;
    if (colon == nullptr) {
        port = DEFAULT_PROXY_PORT;
        return true;
    }
    long value = 0;
    const char *digit = colon + 1;
    if (*digit == 0)
        return false;
    for (; *digit != 0; ++digit) {
        if (*digit < '0' || *digit > '9')
            return false;
        value = value * 10 + (*digit - '0');
        if (value > 65535)
            return false;
    }
    if (value == 0)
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
