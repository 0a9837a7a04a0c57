#include "gateway/shellcore/startoptions.h"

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
        return startmode::SILENT;
    if (sameignoringcase(commandline, "/fwupdate"))
        return startmode::FWUPDATE;
    // The help has the spellings a user of either system tries first.
    if (commandline == "--help" || commandline == "-h" || commandline == "-?" ||
        commandline == "/?")
        return startmode::HELP;
    if (commandline == "--version")
        return startmode::VERSION;
    if (commandline == "--diagnose")
        return startmode::DIAGNOSE;
    return startmode::NORMAL;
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
    if (commandline.empty() || parsestartmode(commandline) != startmode::NORMAL)
        return {};
    return "tokengate: неизвестный параметр \"" + std::string(commandline) +
           "\"; обычный запуск (с открытием браузера). Параметры: /silent, /fwupdate, "
           "--diagnose, --help, --version.\n";
}
