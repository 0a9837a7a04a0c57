// What the proxy settings dialog shows and stores, without the dialog: the fields taken
// from the loaded settings and their checks. The block sent to the token is written by
// gateway/token/settingsblock, beside its reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The longest host, login or password the stored form takes (Windows-1251 bytes).
inline constexpr std::size_t PROXY_FIELD_MAX = 63;
// Login, ":" and password longer than this would exceed the 127 characters the gateway
// allows for their Base64 form, and the proxy would get no credentials at all.
inline constexpr std::size_t PROXY_CREDENTIALS_MAX = 93;

struct proxyfields {
    bool useproxy = false;
    std::u16string host;
    std::u16string port = u"0";
    bool authenticate = false;
    std::u16string login;
    std::u16string password;
};

// The fields the dialog opens with, from the loaded proxytext ("host:port") and
// proxycredentials ("login:password"), both Windows-1251. Each text is split at its first
// ":"; a missing port stays 0, a missing password empty.
proxyfields proxyfieldsfrom(const char *proxytext, const char *proxycredentials);

// Checks the fields and builds the proxy text to store (Windows-1251): "host:port",
// then ";login:password" when authenticate is set; empty when useproxy is off. Only the
// fields in use are checked. On failure returns false, and error names the field and says
// what is wrong; nothing is ever cut silently.
bool makeproxytext(const proxyfields &fields, std::string &text, std::u16string &error);

// What makeproxytext says of a port that is no whole number from 0 to 65535 (a face that
// checks the field itself first, as a data exchange does, says the same).
std::u16string portproblem();
