#include "common/files.h"

#include "common/codepage.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace files {

namespace {

std::string parentof(const std::string &path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos || slash == 0 ? std::string("/") : path.substr(0, slash);
}

} // namespace

long readregular(const char *path, char *buffer, std::size_t cap)
{
    // Non-blocking, so that opening a FIFO does not wait for a writer.
    int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return -1;
    struct stat st{};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    std::size_t got = 0;
    bool ok = true;
    while (got < cap) {
        ssize_t n = ::read(fd, buffer + got, cap - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ok = false;
            break;
        }
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return ok ? static_cast<long>(got) : -1;
}

bool isregularfile(const char *path)
{
    struct stat st{};
    return ::stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

bool isexecutable(const char *path)
{
    return isregularfile(path) && ::access(path, X_OK) == 0;
}

bool exists(const char *path)
{
    struct stat st{};
    return ::stat(path, &st) == 0;
}

bool currentdirectory(std::string &directory, std::string &why)
{
    char buffer[8192];
    if (::getcwd(buffer, sizeof buffer) == nullptr) {
        why = std::strerror(errno);
        return false;
    }
    directory = buffer;
    return true;
}

std::string selfdirectory()
{
    char buffer[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0)
        return {};
    return parentof(std::string(buffer, static_cast<size_t>(n)));
}

std::string joinpath(const std::string &directory, std::string_view name)
{
    std::string path = directory;
    if (path.empty() || path.back() != '/')
        path += '/';
    return path += name;
}

bool isabsolute(const std::string &path)
{
    return !path.empty() && path[0] == '/';
}

std::string shownname(std::string_view name)
{
    return utf8toansi(name);
}

std::string nameofutf8(std::string_view utf8)
{
    return std::string(utf8);
}

std::string programfile(std::string_view base)
{
    return std::string(base);
}

} // namespace files
