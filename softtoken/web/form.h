// Form bodies of the token's web service: name=value pairs joined by "&", as browsers
// send them (application/x-www-form-urlencoded) and as the installer builds them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct formfield {
    std::string name;
    std::string value; // decoded
    bool exact = true; // false when the value held a "%" that was no escape
};

// Decodes "%XX" escapes and "+" (a blank, as browsers encode it). A "%" not followed by
// two hexadecimal digits stays as it is. Returns false when such a stray "%" was seen
// (the text is still decoded), so callers that need exact data can refuse it.
bool percentdecode(std::string_view in, std::string &out);

// Splits a body into fields; empty pieces between "&" are skipped. A piece without "="
// is a name with an empty value. Never fails; at most maxfields fields are kept.
std::vector<formfield> parseform(std::string_view body, size_t maxfields = 32);

// The value of the first field of that name, or null.
const std::string *formvalue(const std::vector<formfield> &fields, std::string_view name);

// Escapes text for HTML (& < > " ').
std::string htmlescape(std::string_view text);
