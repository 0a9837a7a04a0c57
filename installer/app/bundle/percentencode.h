// The form in which file content travels as the data value of the install requests.
#pragma once

#include <string>
#include <string_view>

// Keeps "0"-"9", "A"-"Z", "a"-"z" and ~ ! * ( ) ' as they are; every other byte becomes "%"
// and two lower-case hexadecimal digits. Empty content gives an empty text.
std::string percentencode(std::string_view content);
