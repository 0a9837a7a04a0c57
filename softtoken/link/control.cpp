#include "softtoken/link/control.h"

#include "common/netio.h"

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// A command line longer than this is refused; real commands are a few words.
constexpr size_t CONTROL_LINE_MAX = 512;
// A client that does not finish its line within this time is dropped.
constexpr int CONTROL_TIMEOUT_MS = 2000;

bool makeaddress(const std::string &path, sockaddr_un &addr)
{
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof addr.sun_path)
        return false;
    std::memcpy(addr.sun_path, path.data(), path.size());
    return true;
}

// Reads up to the first line feed within the time limit. False on timeout, close or error.
bool readline(int fd, std::string &line)
{
    line.clear();
    char buf[256];
    for (;;) {
        pollfd p = {fd, POLLIN, 0};
        int r = ::poll(&p, 1, CONTROL_TIMEOUT_MS);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return !line.empty();
        for (ssize_t i = 0; i < n; ++i) {
            if (buf[i] == '\n') {
                if (!line.empty() && line.back() == '\r')
                    line.pop_back();
                return true;
            }
            line.push_back(buf[i]);
        }
        if (line.size() > CONTROL_LINE_MAX)
            return false;
    }
}

} // namespace

controlserver::~controlserver()
{
    netio::closefd(listener);
    if (!bound.empty())
        ::unlink(bound.c_str());
}

bool controlserver::open(const std::string &path)
{
    sockaddr_un addr;
    if (!makeaddress(path, addr))
        return false;
    int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (s < 0)
        return false;
    ::unlink(path.c_str());
    if (::bind(s, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 || ::listen(s, 8) != 0) {
        netio::closefd(s);
        return false;
    }
    listener = s;
    bound = path;
    return true;
}

void controlserver::serve(const handler &h)
{
    for (;;) {
        int c = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0)
            return;
        std::string line;
        std::string reply;
        if (readline(c, line))
            reply = h(line);
        else
            reply = "error no command line";
        reply.push_back('\n');
        (void)netio::sendall(c, reply.data(), reply.size());
        netio::closefd(c);
    }
}

bool controlrequest(const std::string &path, const std::string &line, std::string &reply)
{
    sockaddr_un addr;
    if (!makeaddress(path, addr))
        return false;
    int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0)
        return false;
    int r;
    do
        r = ::connect(s, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
    while (r != 0 && errno == EINTR);
    std::string out = line + "\n";
    bool ok = r == 0 && netio::sendall(s, out.data(), out.size());
    if (ok) {
        // The card answers after it has finished the command it is running; a link model
        // or a slow handshake can delay that, so wait longer than the server does.
        ok = false;
        reply.clear();
        char buf[256];
        for (;;) {
            pollfd p = {s, POLLIN, 0};
            int pr = ::poll(&p, 1, 30000);
            if (pr < 0 && errno == EINTR)
                continue;
            if (pr <= 0)
                break;
            ssize_t n = ::recv(s, buf, sizeof buf, 0);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            reply.append(buf, static_cast<size_t>(n));
            if (reply.find('\n') != std::string::npos) {
                reply.erase(reply.find('\n'));
                ok = true;
                break;
            }
        }
    }
    netio::closefd(s);
    return ok;
}
