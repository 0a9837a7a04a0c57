// The settings block (a 16-bit big-endian length of the whole block, these two bytes
// included, then entries of type, length and value): its reader, what its entries do to
// the gate settings, and its writer for the proxy entry the proxy dialog stores. Pure
// functions over bytes: no token, no resolver, no messages.
#pragma once

#include "common/bytecursor.h"
#include "gateway/token/gatesettings.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

// The stored proxy text must leave the block length (text + 4) within one byte.
inline constexpr size_t PROXY_TEXT_MAX = 251;

struct settingsentry {
    uint8_t type;
    uint8_t length;
    const uint8_t *value; // points into the block
};

// A bounded cursor over the entries of one block. The walk never reads a byte beyond the
// bytes received, whatever the length fields claim.
class settingswalk {
public:
    // block: the reply bytes, received: how many arrived. A block whose own length is below
    // 2 or beyond the bytes received is malformed (a short reply is a truncated block).
    settingswalk(const uint8_t *block, size_t received);

    // On success the next entry and true; false at the end of the block or when an entry
    // runs past it (then malformed() tells the two apart).
    [[nodiscard]] bool next(settingsentry &entry);

    bool malformed() const { return bad; }

private:
    bytecursor entries;
    bool bad = false;
};

// Applies a gate block (types 1, 2, 3; others skipped) to s. A malformed block changes
// nothing: a block is taken whole or not at all. Returns false for a malformed block.
bool applygateblock(gatesettings &s, const uint8_t *block, size_t received);

// The same for an auxiliary block (type 1 auxhost, type 2 auxlocaladdress).
bool applyauxblock(gatesettings &s, const uint8_t *block, size_t received);

// The address of a remote application as the rewriting wants it: a value holding "//"
// loses everything through the first "//" and is cut at the next "/" (a URL becomes its
// host and port); a value without "//" is kept whole. out holds SETTINGS_TEXT bytes.
void setlocaladdress(char *out, const uint8_t *value, size_t length);

// A proxy text "host[:port][;login:password]": proxytext, proxycredentials and the Basic
// authorization line (left without credentials when their Base64 form passes 127 characters).
void setproxytext(gatesettings &s, const uint8_t *value, size_t length);

// The proxy's host and port from proxytext: the host before the first ":", the decimal port
// after it (8080 when there is no ":"). false when the port is not a number from 1 to 65535
// or the host is empty: such a proxy cannot be reached.
bool splitproxy(const char *proxytext, char *host, size_t hostcap, int &port);

// The block that stores one proxy entry (INS_SET_SETTINGS): 0, n + 4, 3, n, text.
// Returns its length, or 0 when text is longer than PROXY_TEXT_MAX or out cannot hold the
// block.
size_t makeproxyblock(std::string_view text, uint8_t *out, size_t cap);
