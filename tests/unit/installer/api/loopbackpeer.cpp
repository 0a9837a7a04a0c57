/*
 * Runs a scripted server on the loopback address for the client tests. The constructor opens the
 * listener before it starts the thread, so clients can connect at once. The thread then takes one
 * connection per scripted reply, records the request, answers or misbehaves as told, and closes.
 */
#include "tests/unit/installer/api/loopbackpeer.h"

#include "common/netio.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int listenloopback(uint16_t &port)
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof sa;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0 || ::listen(fd, 8) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&sa), &len) != 0)
        return -1;
    port = ntohs(sa.sin_port);
    return fd;
}

std::string readrequest(int fd)
{
    std::string request;
    char buffer[4096];
    size_t want = std::string::npos;
    while (want == std::string::npos || request.size() < want) {
        ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        request.append(buffer, static_cast<size_t>(n));
        size_t end = request.find("\r\n\r\n");
        size_t length = request.find("Content-Length: ");
        // The 16 is the length of "Content-Length: ". With the blank line at 60 and a length of
        // 24, reading stops at 60 + 4 + 24 = 88 bytes.
        if (want == std::string::npos && end != std::string::npos && length != std::string::npos)
            want = end + 4 + std::stoul(request.substr(length + 16));
    }
    return request;
}

} // namespace

loopbackpeer::loopbackpeer(std::vector<std::string> replies) : replies_(std::move(replies))
{
    listener_ = listenloopback(port_);
    thread_ = std::thread([this] { serve(); });
}

loopbackpeer::~loopbackpeer()
{
    // Wakes an accept that waits for a connection the test never made.
    ::shutdown(listener_, SHUT_RDWR);
    if (thread_.joinable())
        thread_.join();
    netio::closefd(listener_);
}

void loopbackpeer::serve()
{
    for (const auto &reply : replies_) {
        int fd = ::accept(listener_, nullptr, nullptr);
        if (fd < 0)
            return;
        requests_.push_back(readrequest(fd));
        if (reply == RESET) {
            // Lingering for zero seconds makes close send a reset instead of an orderly end.
            linger hard{1, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        } else if (reply == SILENT) {
            char byte;
            while (::recv(fd, &byte, 1, 0) > 0) {
            }
        } else {
            netio::sendall(fd, reply.data(), reply.size());
        }
        ::close(fd);
    }
}

// Joining first means the thread no longer writes to the list. Call it after each scripted reply
// has been used, or the join waits on accept.
const std::vector<std::string> &loopbackpeer::requests()
{
    if (thread_.joinable())
        thread_.join();
    return requests_;
}

uint16_t unusedport()
{
    uint16_t port = 0;
    // Closing the listener frees its port, so a connection there is refused unless another program
    // takes it meanwhile.
    int fd = listenloopback(port);
    ::close(fd);
    return port;
}
