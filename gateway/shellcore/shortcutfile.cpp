#include "gateway/shellcore/shortcutfile.h"

#include "common/bytecursor.h"
#include "common/files.h"

namespace {

// The whole shortcut that is looked at; the last byte of the buffer is its terminator.
constexpr std::size_t SHORTCUT_READ = 512;

} // namespace

std::string readstarturl(const char *path)
{
    char buffer[SHORTCUT_READ];
    const long got = files::readregular(path, buffer, SHORTCUT_READ - 1);
    if (got < 0)
        return {};

    // A zero byte in the file ends its text, as does byte 512.
    bytecursor text = bytecursor(buffer, static_cast<std::size_t>(got)).field('\0');
    bytecursor before;
    if (!text.until("URL=", before))
        return {};
    return std::string(text.takewhile([](uint8_t c) { return c != '\r' && c != '\n'; }).text());
}
