#include "installer/api/lumekotlstransport.h"

#include "common/netio.h"
#include "common/peeruid.h"
#include "installer/api/lumekotlsfailure.h"

#include <cstdio>

namespace {

// The diagnostic lines name the resolver's verdict, as the resolver of the original platform
// did; nothing depends on them.
void reportresolvefailure(netio::resolved verdict, int code)
{
    if (verdict == netio::resolved::NOHOST)
        std::printf("Host not found\n");
    else if (verdict == netio::resolved::NODATA)
        std::printf("No data record found\n");
    else if (code != 0)
        std::printf("Function failed with error: %ld\n", static_cast<long>(code));
    std::fflush(stdout);
}

} // namespace

LumekoTlsTransport::LumekoTlsTransport(const std::string &host, uint16_t port, int idleseconds)
    : host_(host), port_(port)
{
    uint32_t address = 0;
    int code = 0;
    if (netio::resolved verdict = netio::resolveipv4(host_.c_str(), address, code); verdict != netio::resolved::RESOLVED) {
        reportresolvefailure(verdict, code);
        throw LumekoTlsFailure("::LumekoTlsTransport Failed resolve dns host name.");
    }
    socket_ = netio::connectblocking(address, port_);
    if (socket_ < 0) {
        // Only a socket the system refused outright is a create failure; the rest is the
        // connect's.
        if (netio::lasterror() == netio::neterror::NORESOURCES)
            throw LumekoTlsFailure("::LumekoTlsTransport Failed create socket.");
        throw LumekoTlsFailure(TRANSPORT_CONNECT_FAILURE);
    }
    // Another local user may have listened on the port before the gateway did; the PIN
    // must not reach that program, so nothing is sent to a server of anyone else.
    if (!ownlocalserver(socket_, SERVER_CHECK_MS)) {
        netio::closefd(socket_);
        throw LumekoTlsFailure(TRANSPORT_FOREIGN_SERVER);
    }
    netio::setidletimeout(socket_, idleseconds);
}

LumekoTlsTransport::~LumekoTlsTransport()
{
    netio::closefd(socket_);
}

netio::iosize LumekoTlsTransport::Send(const std::string &request)
{
    const netio::iosize n = netio::sendonce(socket_, request.data(), request.size());
    if (n >= 0 && static_cast<size_t>(n) < request.size())
        throw LumekoTlsFailure("LumekoTlsTransport::Send() Failed to send whole data");
    return n;
}

netio::iosize LumekoTlsTransport::Receive(std::string &chunk)
{
    char buffer[CHUNK];
    const netio::iosize n = netio::recvonce(socket_, buffer, sizeof buffer);
    if (n >= 0)
        chunk.assign(buffer, static_cast<size_t>(n));
    return n;
}
