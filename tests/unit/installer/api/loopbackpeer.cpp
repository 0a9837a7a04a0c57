#include "tests/unit/installer/api/loopbackpeer.h"

#include "common/netio.h"
#include "testnet.h"

namespace {

std::string readrequest(int fd)
{
    std::string request;
    char buffer[4096];
    size_t want = std::string::npos;
    while (want == std::string::npos || request.size() < want) {
        netio::iosize n = testnet::receive(fd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        request.append(buffer, static_cast<size_t>(n));
        size_t end = request.find("\r\n\r\n");
        size_t length = request.find("Content-Length: ");
        if (want == std::string::npos && end != std::string::npos && length != std::string::npos)
            want = end + 4 + std::stoul(request.substr(length + 16));
    }
    return request;
}

} // namespace

loopbackpeer::loopbackpeer(std::vector<std::string> replies) : replies_(std::move(replies))
{
    listener_ = testnet::listenloopback(port_);
    thread_ = std::thread([this] { serve(); });
}

loopbackpeer::~loopbackpeer()
{
    // Ends a wait for a connection the test never made.
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
    netio::closefd(listener_);
}

void loopbackpeer::serve()
{
    for (const auto &reply : replies_) {
        int fd = -1;
        while (fd < 0 && !stop_)
            fd = testnet::acceptwithin(listener_, 50);
        if (fd < 0)
            return;
        requests_.push_back(readrequest(fd));
        if (reply == RESET) {
            testnet::resetclose(fd);
        } else if (reply == SILENT) {
            testnet::setreceivelimit(fd, 0);
            char byte;
            while (testnet::receive(fd, &byte, 1) > 0) {
            }
        } else {
            netio::sendall(fd, reply.data(), reply.size());
        }
        netio::closefd(fd);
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
    int fd = testnet::listenloopback(port);
    netio::closefd(fd);
    return port;
}
