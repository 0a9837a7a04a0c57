// The faces show UTF-16; the cores and the system hand over UTF-8 (messages, file and
// program names) or Windows-1251 (the token's texts, common/codepage). These are the
// conversions between the first two, and the one place shellcore builds texts from parts.
#pragma once

#include <string>
#include <string_view>

// Invalid UTF-8 becomes U+FFFD, so a file name of another encoding still shows.
std::u16string utf8tou16(std::string_view utf8);
std::string u16toutf8(std::u16string_view wide);

// pattern with its "%1" replaced by value (the first occurrence only: value is shown as it
// is, never searched again).
std::u16string withvalue(std::u16string_view pattern, std::u16string_view value);
