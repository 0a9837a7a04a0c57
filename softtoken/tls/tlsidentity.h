// What the rest of the token hands the TLS engine with every command: its client identity,
// the certificates it trusts, the servers it expects and whether anyone has logged in. The
// engine's channels and the client context made from it both read this, and nothing more.
#pragma once

#include <string>
#include <vector>

struct tlsidentity {
    std::string clientcertpem;           // the token's client certificate
    std::string clientkeypem;            // its private key
    std::vector<std::string> trustedpem; // root and CA certificates the token holds
    std::string gatehost;                // expected server name for channels 0-2
    std::string auxhost;                 // expected server name for channel 3
    bool loggedin = false;               // INS_TLS_OPEN answers 2 until someone has logged in
};
