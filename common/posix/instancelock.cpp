#include "common/posix/lockplaces.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// How many second starts may wait in the listener's queue between two drains.
constexpr int PENDING_STARTS = 16;

// A directory only the user can write: a real directory (not a link), owned by the user,
// closed to everybody else.
bool privatedirectory(const std::string &path)
{
    struct stat st{};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    return st.st_uid == ::getuid() && (st.st_mode & 077) == 0;
}

// The abstract address: a zero byte, then the name; the length counts exactly those bytes.
socklen_t abstractaddress(const std::string &name, sockaddr_un &address)
{
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    std::size_t n = std::min(name.size(), sizeof address.sun_path - 1);
    std::memcpy(address.sun_path + 1, name.data(), n);
    return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + n);
}

int unixsocket()
{
    return ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
}

// Whether the name is held by a listening process of this user: a gateway.
bool heldbyus(const sockaddr_un &address, socklen_t length)
{
    int probe = unixsocket();
    if (probe < 0)
        return false;
    bool ours = false;
    if (::connect(probe, reinterpret_cast<const sockaddr *>(&address), length) == 0) {
        ucred peer{};
        socklen_t size = sizeof peer;
        ours = ::getsockopt(probe, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 &&
               peer.uid == ::getuid();
    }
    ::close(probe);
    return ours;
}

} // namespace

std::string locksocketname(std::uint32_t uid)
{
    return std::string(INSTANCE_LOCK_NAME) + "-" + std::to_string(uid);
}

std::string lockdirectory()
{
    const std::string uid = std::to_string(::getuid());
    // Made by the login manager for this user alone; never taken from the environment.
    std::string runtime = "/run/user/" + uid;
    if (privatedirectory(runtime))
        return runtime;
    std::string fallback = "/tmp/tokengate-" + uid;
    if (::mkdir(fallback.c_str(), 0700) != 0 && errno != EEXIST)
        return {};
    return privatedirectory(fallback) ? fallback : std::string();
}

instancelock::~instancelock()
{
    release();
}

lockresult instancelock::acquire()
{
    return acquire(locksocketname(::getuid()), std::string());
}

lockresult instancelock::acquire(const std::string &socketname, const std::string &directory)
{
    release();
    lockresult named = bindname(socketname);
    if (named != lockresult::FAILED)
        return named;
    return lockfile(directory.empty() ? lockdirectory() : directory);
}

lockresult instancelock::bindname(const std::string &socketname)
{
    sockaddr_un address;
    socklen_t length = abstractaddress(socketname, address);
    sock = unixsocket();
    if (sock < 0)
        return lockresult::FAILED;
    if (::bind(sock, reinterpret_cast<const sockaddr *>(&address), length) == 0 &&
        ::listen(sock, PENDING_STARTS) == 0)
        return lockresult::HELD;
    bool inuse = errno == EADDRINUSE;
    ::close(sock);
    sock = -1;
    if (inuse && heldbyus(address, length))
        return lockresult::BUSY;
    // Taken by somebody else (another uid, or a socket that does not listen): the file.
    return lockresult::FAILED;
}

lockresult instancelock::lockfile(const std::string &directory)
{
    if (directory.empty())
        return lockresult::FAILED;
    std::string path = directory + "/" + INSTANCE_LOCK_NAME;
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0600);
    if (fd < 0)
        return lockresult::FAILED;
    int rc;
    do
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    while (rc != 0 && errno == EINTR);
    if (rc == 0)
        return lockresult::HELD;
    bool busy = errno == EWOULDBLOCK;
    ::close(fd);
    fd = -1;
    return busy ? lockresult::BUSY : lockresult::FAILED;
}

void instancelock::drain()
{
    if (sock < 0)
        return;
    int peer;
    while ((peer = ::accept4(sock, nullptr, nullptr, SOCK_CLOEXEC)) >= 0)
        ::close(peer);
}

void instancelock::release()
{
    for (int *d : {&sock, &fd})
        if (*d >= 0) {
            ::close(*d);
            *d = -1;
        }
}
