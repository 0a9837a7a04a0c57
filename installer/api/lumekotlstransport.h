// One blocking TCP connection to the gateway's local port: one request out, the reply in
// chunks until the peer closes. It knows nothing of HTTP.
#pragma once

#include "common/netio.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The failure of a connect to a port where nothing listens.
inline constexpr char TRANSPORT_CONNECT_FAILURE[] = "::LumekoTlsTransport Failed connect to socket.";

// The failure of a connect that reached a program of another local user: whoever listened
// on the gateway's port before the gateway could (a shared machine) would receive the PIN.
inline constexpr char TRANSPORT_FOREIGN_SERVER[] =
    "::LumekoTlsTransport Failed check server: the gateway's port is held by another user's program.";

// Whether a failure text (a login's last error) says that the gateway's port did not
// answer: the one failure that a short wait can mend, while a gateway that was just asked
// to start comes up.
inline bool gatewayunreachable(std::string_view failure)
{
    return failure == TRANSPORT_CONNECT_FAILURE;
}

class LumekoTlsTransport {
public:
    static constexpr size_t CHUNK = 8192;
    // The gateway closes every local connection after the token's reply; a peer silent for
    // this long is stuck, and the installer says so instead of freezing for good.
    static constexpr int IDLE_LIMIT_SECONDS = 120;
    // The gateway accepts a connection within one cycle of its loop; until then the kernel
    // may not name the owner of the server end.
    static constexpr int SERVER_CHECK_MS = 3000;

    // Resolves host (IPv4), creates the socket and connects it (connect itself blocks
    // without a limit: to a local port it is answered at once), then checks that the server
    // end belongs to this user or root before anything is sent. Sends and receives give up
    // after idleseconds without progress, as a socket error (netio::neterror::WOULDBLOCK).
    // Throws LumekoTlsFailure "::LumekoTlsTransport Failed resolve dns host name.",
    // "... Failed create socket.", "... Failed connect to socket." or TRANSPORT_FOREIGN_SERVER;
    // no socket stays open.
    LumekoTlsTransport(const std::string &host, uint16_t port, int idleseconds = IDLE_LIMIT_SECONDS);
    ~LumekoTlsTransport();
    LumekoTlsTransport(const LumekoTlsTransport &) = delete;
    LumekoTlsTransport &operator=(const LumekoTlsTransport &) = delete;

    // One send of the whole request. Returns the bytes taken, or -1 on a socket error
    // (netio::lastcode() tells which). A partial send throws "LumekoTlsTransport::Send() Failed to send whole data".
    netio::iosize Send(const std::string &request);

    // One receive of at most CHUNK bytes. -1 on a socket error (chunk unchanged), 0 when the
    // peer closed (chunk emptied), else the count, and chunk holds exactly those bytes.
    netio::iosize Receive(std::string &chunk);

private:
    std::string host_;
    uint16_t port_;
    int socket_ = -1;
};
