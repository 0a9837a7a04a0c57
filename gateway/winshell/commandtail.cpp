#include "gateway/winshell/commandtail.h"

std::u16string commandtail(std::u16string_view commandline)
{
    // The program's name is skipped as the C run time skips it for WinMain: a quoted name
    // ends at its closing quote, an unquoted one at the first blank or control character;
    // the blanks after it go too. Everything else is the program's, trailing blanks included.
    std::size_t at = 0;
    if (!commandline.empty() && commandline[0] == u'"') {
        std::size_t close = commandline.find(u'"', 1);
        at = close == std::u16string_view::npos ? commandline.size() : close + 1;
    } else {
        while (at < commandline.size() && commandline[at] > u' ')
            ++at;
    }
    while (at < commandline.size() && commandline[at] <= u' ')
        ++at;
    return std::u16string(commandline.substr(at));
}
