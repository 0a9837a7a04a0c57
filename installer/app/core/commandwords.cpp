#include "installer/app/core/commandwords.h"

namespace {

bool iswhite(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

} // namespace

std::vector<std::string> commandwords(std::string_view line)
{
    std::vector<std::string> words;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && iswhite(line[i]))
            ++i;
        size_t start = i;
        while (i < line.size() && !iswhite(line[i]))
            ++i;
        if (i > start)
            words.emplace_back(line.substr(start, i - start));
    }
    return words;
}

std::string joinarguments(int argc, const char *const *argv)
{
    std::string line;
    for (int k = 1; k < argc; ++k) {
        if (k > 1)
            line += ' ';
        line += argv[k];
    }
    return line;
}

std::string_view commandtail(std::string_view commandline)
{
    // Control characters count as blanks here, as they do for the system's own start-up code.
    auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
    size_t i = 0;
    if (!commandline.empty() && commandline[0] == '"') {
        size_t close = commandline.find('"', 1);
        i = close == std::string_view::npos ? commandline.size() : close + 1;
    } else {
        while (i < commandline.size() && !blank(commandline[i]))
            ++i;
    }
    while (i < commandline.size() && blank(commandline[i]))
        ++i;
    return commandline.substr(i);
}

wordkind classifyword(std::string_view word)
{
    if (word.starts_with("-setcert"))
        return wordkind::SETCERT;
    if (word.starts_with("-setmc"))
        return wordkind::SETMC;
    return wordkind::FILENAME;
}
