/*
 * Opens a blocking IPv4 TCP connection in the constructor, which either ends with a connected,
 * owner-checked socket or throws. Send then passes the whole request in one call, and Receive is
 * called repeatedly until it returns 0 or fails. The socket is the state these methods share, and
 * the destructor closes it.
 */
#include "installer/api/lumekotlstransport.h"

#include "common/netio.h"
#include "common/peeruid.h"
#include "installer/api/lumekotlsfailure.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

// The diagnostic lines name the resolver's verdict, as the resolver of the original platform
// did; nothing depends on them.
void reportresolvefailure(int code)
{
    if (code == EAI_NONAME)
        std::printf("Host not found\n");
    else if (code == EAI_NODATA)
        std::printf("No data record found\n");
    else if (code != 0)
        std::printf("Function failed with error: %ld\n", static_cast<long>(code));
    std::fflush(stdout);
}

} // namespace

LumekoTlsTransport::LumekoTlsTransport(const std::string &host, uint16_t port, int idleseconds)
    : host_(host), port_(port)
{
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    int code = ::getaddrinfo(host_.c_str(), nullptr, &hints, &found);
    if (code != 0 || found == nullptr) {
        reportresolvefailure(code);
        throw LumekoTlsFailure("::LumekoTlsTransport Failed resolve dns host name.");
    }
    // The address is copied out because freeaddrinfo releases the list it lies in. The cast holds
    // since the hints ask for AF_INET results alone. No service name was given to the lookup, so
    // the port still has to be filled in, in network byte order.
    sockaddr_in address = *reinterpret_cast<sockaddr_in *>(found->ai_addr);
    ::freeaddrinfo(found);
    address.sin_port = htons(port_);

    socket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (socket_ < 0)
        throw LumekoTlsFailure("::LumekoTlsTransport Failed create socket.");
    int rc;
    do {
        rc = ::connect(socket_, reinterpret_cast<sockaddr *>(&address), sizeof address);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        // A constructor that throws gets no destructor call, so the socket is closed by hand here
        // and after a failed owner check.
        netio::closefd(socket_);
        throw LumekoTlsFailure(TRANSPORT_CONNECT_FAILURE);
    }
    // Another local user may have listened on the port before the gateway did; the PIN
    // must not reach that program, so nothing is sent to a server of anyone else.
    if (!ownlocalserver(socket_, SERVER_CHECK_MS)) {
        netio::closefd(socket_);
        throw LumekoTlsFailure(TRANSPORT_FOREIGN_SERVER);
    }
    timeval limit{};
    // A value of 0 would switch both limits off, and a silent peer could then block the caller for
    // good.
    limit.tv_sec = idleseconds;
    ::setsockopt(socket_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(socket_, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}

LumekoTlsTransport::~LumekoTlsTransport()
{
    netio::closefd(socket_);
}

ssize_t LumekoTlsTransport::Send(const std::string &request)
{
    ssize_t n;
    do {
        // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error instead of a SIGPIPE,
        // which by default ends the process.
        n = ::send(socket_, request.data(), request.size(), MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    if (n >= 0 && static_cast<size_t>(n) < request.size())
        throw LumekoTlsFailure("LumekoTlsTransport::Send() Failed to send whole data");
    return n;
}

ssize_t LumekoTlsTransport::Receive(std::string &chunk)
{
    char buffer[CHUNK];
    ssize_t n;
    do {
        n = ::recv(socket_, buffer, sizeof buffer, 0);
    } while (n < 0 && errno == EINTR);
    if (n >= 0)
        chunk.assign(buffer, static_cast<size_t>(n));
    return n;
}
