#include "gateway/shell/shortcutfile.h"

#include "common/bytecursor.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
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

bool isregularfile(const char *path)
{
    struct stat st{};
    return ::stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

std::string readstarturl(const char *path)
{
    // Non-blocking, so that opening a FIFO does not wait for a writer; the type is checked
    // on the opened descriptor, so a file swapped after a check cannot slip through.
    int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return {};
    struct stat st{};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return {};
    }
    char buffer[SHORTCUT_READ];
    const std::size_t got = readupto(fd, buffer, SHORTCUT_READ - 1);
    ::close(fd);

    // A zero byte in the file ends its text, as does byte 512.
    bytecursor text = bytecursor(buffer, got).field('\0');
    bytecursor before;
    if (!text.until("URL=", before))
        return {};
    return std::string(text.takewhile([](uint8_t c) { return c != '\r' && c != '\n'; }).text());
}
