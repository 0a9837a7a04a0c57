// The installer's command line: words separated by white space, quotation marks included
// in the words (they have no meaning here).
#pragma once

#include <string>
#include <string_view>
#include <vector>

// Splits at blank, tab, CR, LF, VT and FF.
std::vector<std::string> commandwords(std::string_view line);

// The program's arguments after its name, joined with single blanks.
std::string joinarguments(int argc, const char *const *argv);

// What follows the program's name in a command line that the system hands over as one text
// (Windows): the name ends at its closing quotation mark when it starts with one, else at the
// first blank or control character; the blanks and control characters after it are skipped.
// The rest is taken unchanged, quotation marks included.
std::string_view commandtail(std::string_view commandline);

enum class wordkind { SETCERT, SETMC, FILENAME };

// "-setcert..." and "-setmc..." (any continuation) switch the mode; every other word is a file.
wordkind classifyword(std::string_view word);
