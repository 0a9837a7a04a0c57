#include "installer/app/bundle/filecontent.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

bool readfilecontent(const std::string &path, std::string &content)
{
    content.clear();
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char buffer[BUNDLE_FILE_MAX];
    size_t got = 0;
    bool ok = true;
    while (got < sizeof buffer) {
        ssize_t n = ::read(fd, buffer + got, sizeof buffer - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            // A directory opens but does not read: it is no file to install.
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
