// Who holds the gateway's port: asked when the listener could not be set up, and by the
// diagnosis. Found through /proc (the listening socket's inode, then the process that has
// it open), so nothing is sent to the holder.
#pragma once

#include <cstdint>
#include <string>
#include <sys/types.h>

struct portholder {
    bool held = false;     // something listens on 127.0.0.1:port (or on every address)
    pid_t pid = 0;         // 0 when the holding process cannot be seen (another user's)
    std::string program;   // its program name, when seen
    bool gateway = false;  // the program is a gateway (tokengate or tokengate-headless)
};

// Whether a listener could be bound to 127.0.0.1:port now, and if not, by whom it is held.
portholder findportholder(std::uint16_t port);

// "nginx (pid 812)", "tokengate (pid 90, a gateway)" or a phrase for an unseen holder; in
// Russian, UTF-8, for the user and the diagnosis.
std::string describeholder(const portholder &holder);
