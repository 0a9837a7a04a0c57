// Character classes shared by the parsers of outside text (HTTP heads, chunk sizes, forms).
// Every parser of the programs asks these, so a class is decided in one place only.
#pragma once

#include <cstddef>
#include <string_view>

// The value of a hexadecimal digit of either case, or -1.
constexpr int hexdigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

constexpr bool decimaldigit(char c)
{
    return c >= '0' && c <= '9';
}

// Space or horizontal tab: the only blanks HTTP allows around values (RFC 9110 section 5.6.3).
constexpr bool blankchar(char c)
{
    return c == ' ' || c == '\t';
}

// A control byte other than HTAB (RFC 9110 section 5.5: field values and reason phrases may
// hold HTAB, SP and visible bytes only).
constexpr bool controlchar(char c)
{
    return (static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7f;
}

// RFC 9110 section 5.6.2 token characters, the only ones a field name or method may hold.
constexpr bool httptokenchar(char c)
{
    if (decimaldigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
        return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// ASCII letters folded to lower case; every other byte as it is.
constexpr char foldcase(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Case-insensitive comparison of ASCII text.
constexpr bool equalnocase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (foldcase(a[i]) != foldcase(b[i]))
            return false;
    return true;
}
