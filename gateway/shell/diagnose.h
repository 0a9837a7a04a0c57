// "tokengate --diagnose": what a support person needs to see, and nothing secret (neither
// the proxy's login and password nor a PIN is ever read into the report). Runs beside a
// gateway as well: the token is shared, and only harmless commands are sent to it.
#pragma once

#include "common/portholder.h"

#include <string>
#include <vector>

class tokenlink;

struct diagnosis {
    bool pcscservice = false;   // a PC/SC context could be established
    std::string pcscerror;      // why not
    struct reader {
        std::string name;
        bool card = false;      // a card is present
        bool token = false;     // the reader the gateway would use
    };
    std::vector<reader> readers;
    bool tokenconnected = false;
    int ping = -1;              // INS_PING's result, -1 when not sent
    bool settingsread = false;  // a gate block arrived and was taken (the loader's rule)
    std::string gatehost, auxhost;
    std::string proxyhost;      // empty when no proxy is set
    int proxyport = 0;
    bool proxylogin = false;    // whether a login is stored (never what it is)
    portholder port;  // 127.0.0.1
    portholder port6; // [::1]
    std::string lockstate;
    bool lockbusy = false;      // a gateway of this user holds the single-instance lock

    // The token answers: the gateway could serve with it.
    bool tokenusable() const { return tokenconnected && ping == 0; }
};

// The gate and auxiliary host names and the proxy from the token's settings blocks.
void readtokensettings(tokenlink &token, diagnosis &out);

// Looks at everything: PC/SC, the token, its settings, the port, the lock.
diagnosis diagnose();

// The report, UTF-8, one fact a line.
std::string formatdiagnosis(const diagnosis &d);

// The whole run: the report on standard output; 0 when the token is usable, else 1.
int rundiagnosis();
