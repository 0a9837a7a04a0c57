// Who holds the gateway's port: asked when the listener could not be set up, and by the
// diagnosis. Found through the system's own records (Linux: /proc, the listening socket's
// inode, then the process that has it open; Windows: the TCP owner table and the process's
// image name), so nothing is sent to the holder. The phrases are shared
// (portholdertext.cpp); the search is the back end's (posix/, win32/portholder.cpp).
#pragma once

#include <cstdint>
#include <string>

// The gateway listens on both loopback addresses; another program on either of them takes
// the start page's address from it ("localhost" may be either), so either held is "held".
enum class loopbackaddress { IPV4, IPV6 };

struct portholder {
    loopbackaddress address = loopbackaddress::IPV4;
    bool held = false;     // something listens on this address's port (or on every address)
    bool absent = false;   // the system has no such address (no IPv6 loopback)
    long pid = 0;          // 0 when the holding process cannot be seen (another user's)
    std::string program;   // its program name, when seen (on Windows its file name, UTF-8)
    bool gateway = false;  // the program is a gateway (tokengate or tokengate-headless)
};

// Whether a listener could be bound to the address's port now, and if not, by whom it is
// held.
portholder findportholderon(loopbackaddress address, std::uint16_t port);

// The holder on 127.0.0.1, or when that is free the one on [::1] (free when both are).
portholder findportholder(std::uint16_t port);

// "127.0.0.1" or "[::1]", as the address is written before ":port".
const char *addresstext(loopbackaddress address);

// "nginx (pid 812)", "tokengate (pid 90, a gateway)", a phrase for an unseen holder or for
// an address the system does not have; in Russian, UTF-8, for the user and the diagnosis.
std::string describeholder(const portholder &holder);
