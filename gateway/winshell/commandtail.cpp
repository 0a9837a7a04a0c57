#include "gateway/winshell/commandtail.h"

std::u16string commandtail(std::u16string_view commandline)
{
    std::size_t at = 0;
    // The program's name ends at its closing quote, or else at the first blank: the system
    // splits the first word so, quotes never escaped inside it.
    if (!commandline.empty() && commandline[0] == u'"') {
        std::size_t close = commandline.find(u'"', 1);
        at = close == std::u16string_view::npos ? commandline.size() : close + 1;
    }
    while (at < commandline.size() && commandline[at] != u' ' && commandline[at] != u'\t')
        ++at;
    while (at < commandline.size() && (commandline[at] == u' ' || commandline[at] == u'\t'))
        ++at;
    return std::u16string(commandline.substr(at));
}
