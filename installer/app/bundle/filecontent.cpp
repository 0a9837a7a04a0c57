#include "installer/app/bundle/filecontent.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool readfilecontent(const std::string &path, std::string &content)
{
    content.clear();
    // Non-blocking open, so a FIFO or device named on the command line cannot hang the
    // installer; only a regular file is a bundle file.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    char buffer[BUNDLE_FILE_MAX];
    size_t got = 0;
    bool ok = true;
    while (got < sizeof buffer) {
        ssize_t n = ::read(fd, buffer + got, sizeof buffer - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ok = false;
            break;
        }
        if (n == 0)
            break;
        got += static_cast<size_t>(n);
    }
    ::close(fd);
    if (!ok)
        return false;
    content.assign(buffer, strnlen(buffer, got));
    return true;
}
