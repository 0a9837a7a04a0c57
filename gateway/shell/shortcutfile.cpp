#include "gateway/shell/shortcutfile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// The whole shortcut that is looked at; the last byte of the buffer is its terminator.
constexpr std::size_t SHORTCUT_READ = 512;

// Reads up to cap bytes; a short read is retried until end of file.
std::size_t readupto(int fd, char *buffer, std::size_t cap)
{
    std::size_t got = 0;
    while (got < cap) {
        ssize_t n = ::read(fd, buffer + got, cap - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    return got;
}

} // namespace

std::string readstarturl(const char *path)
{
    int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return {};
    char buffer[SHORTCUT_READ] = {};
    readupto(fd, buffer, SHORTCUT_READ - 1);
    ::close(fd);

    // The buffer is a terminated text: a zero byte in the file ends it, as does byte 512.
    const char *found = std::strstr(buffer, "URL=");
    if (found == nullptr)
        return {};
    const char *start = found + 4;
    return std::string(start, std::strcspn(start, "\r\n"));
}
