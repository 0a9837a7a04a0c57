#include "gateway/shell/instancelock.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool isdirectory(const char *path)
{
    struct stat st{};
    return ::stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// A per-user directory under /tmp: created 0700 if missing; an existing one must be a real
// directory (not a link) owned by the user and closed to others.
bool privatedirectory(const std::string &path)
{
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st{};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    return st.st_uid == ::getuid() && (st.st_mode & 077) == 0;
}

} // namespace

std::string lockdirectory()
{
    const char *runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] == '/' && isdirectory(runtime))
        return runtime;
    std::string fallback = "/tmp/tokengate-" + std::to_string(::getuid());
    return privatedirectory(fallback) ? fallback : std::string();
}

instancelock::~instancelock()
{
    release();
}

lockresult instancelock::acquire(const std::string &directory, const char *name)
{
    release();
    if (directory.empty())
        return LOCK_FAILED;
    std::string path = directory + "/" + name;
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0600);
    if (fd < 0)
        return LOCK_FAILED;
    int rc;
    do
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    while (rc != 0 && errno == EINTR);
    if (rc == 0)
        return LOCK_HELD;
    bool busy = errno == EWOULDBLOCK;
    ::close(fd);
    fd = -1;
    return busy ? LOCK_BUSY : LOCK_FAILED;
}

void instancelock::release()
{
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}
