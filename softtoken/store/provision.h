// Creates a fresh token state: accounts and PINs, identity values, the token's TLS client
// key and certificate, a demo PKI (root, CA, server certificates for the demo gate and
// auxiliary server), one demo business system chosen, and the token drive's "rerevuz.url".
#pragma once

#include <string>

struct provisionoptions {
    std::string pin;          // account 1's PIN; empty: six random digits
    int keybits = 2048;       // RSA key size of every key made
};

struct provisionresult {
    std::string startpage;    // http://localhost:28016/lumekolocal/<SID0>/
    int account = 1;
    std::string pin;
    std::string otherpins[4]; // accounts 2-5
    std::string puk;          // the unlock code of the web page
};

// Writes the state into dir (created; an existing token there is replaced). False with a
// reason on failure.
bool provisiontoken(const std::string &dir, const provisionoptions &options, provisionresult &result,
                    std::string &error);
