#include "gateway/shell/startoptions.h"

#include <string>

namespace {

bool sameignoringcase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

} // namespace

startmode parsestartmode(std::string_view commandline)
{
    if (sameignoringcase(commandline, "/silent"))
        return START_SILENT;
    if (sameignoringcase(commandline, "/fwupdate"))
        return START_FWUPDATE;
    // The help has the spellings a user of either system tries first.
    if (commandline == "--help" || commandline == "-h" || commandline == "-?" ||
        commandline == "/?")
        return START_HELP;
    if (commandline == "--version")
        return START_VERSION;
    if (commandline == "--diagnose")
        return START_DIAGNOSE;
    return START_NORMAL;
}

std::string joincommandline(int argc, const char *const *argv)
{
    std::string line;
    for (int i = 1; i < argc; ++i) {
        if (i > 1)
            line += ' ';
        line += argv[i];
    }
    return line;
}

startmode parsestartmode(int argc, const char *const *argv)
{
    return parsestartmode(joincommandline(argc, argv));
}

std::string unknownoptionnote(std::string_view commandline)
{
    if (commandline.empty() || parsestartmode(commandline) != START_NORMAL)
        return {};
    return "tokengate: неизвестный параметр \"" + std::string(commandline) +
           "\"; обычный запуск (с открытием браузера). Параметры: /silent, /fwupdate, "
           "--diagnose, --help, --version.\n";
}
