#include "installer/app/bundle/filecontent.h"

#include "common/files.h"

#include <cstring>

bool readfilecontent(const std::string &path, std::string &content)
{
    content.clear();
    // Only a regular file is a bundle file: a FIFO or device named on the command line
    // must not hang the installer.
    char buffer[BUNDLE_FILE_MAX];
    const long got = files::readregular(path.c_str(), buffer, sizeof buffer);
    if (got < 0)
        return false;
    content.assign(buffer, strnlen(buffer, static_cast<size_t>(got)));
    return true;
}
