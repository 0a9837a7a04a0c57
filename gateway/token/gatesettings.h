// Where the channels connect and how the rewriting names the remote applications: one
// process-wide record, loaded from the token. Both threads reload it, so it lives behind a
// mutex; readers take a consistent copy when a channel connects or a header is rewritten.
#pragma once

#include <cstdint>

inline constexpr int SETTINGS_TEXT = 256; // 255 characters and the terminator

struct gatesettings {
    char gatehost[SETTINGS_TEXT];
    char auxhost[SETTINGS_TEXT];
    char localaddress[SETTINGS_TEXT];
    char auxlocaladdress[SETTINGS_TEXT];
    char proxytext[SETTINGS_TEXT];
    char proxycredentials[SETTINGS_TEXT];
    char proxyauthheader[SETTINGS_TEXT];
    bool proxyenabled;
    uint32_t proxyaddr; // IPv4, network byte order, 0 = none
    int proxyport;
    uint32_t gateaddr;
    uint32_t auxaddr;
};

// The values before anything is loaded from the token (deployment defaults included).
gatesettings initialgatesettings();

// A consistent copy of the current settings.
void readgatesettings(gatesettings &out);

// Replaces the current settings as a whole.
void writegatesettings(const gatesettings &in);

// A load publishes only the fields it owns, taken from in, and leaves the others as they are
// now: a gate load and an auxiliary load may run at the same time on the two threads, each
// having resolved its names without holding the lock, and neither undoes the other.
// The gate load owns gatehost, localaddress, the proxy's fields and gateaddr.
void publishgatepart(const gatesettings &in);
// The auxiliary load owns auxhost, auxlocaladdress and auxaddr.
void publishauxpart(const gatesettings &in);

// Restores the initial values (tests).
void resetgatesettings();
