/*
 * Turns urlencoded form bodies into decoded name and value pairs, and escapes text for the HTML
 * pages. parseform cuts the body at "&" and "=" before percentdecode runs on the parts, so an
 * encoded "%26" or "%3D" stays part of its name or value. formvalue then looks up the result.
 */
#include "softtoken/web/form.h"

#include "common/bytecursor.h"

bool percentdecode(std::string_view in, std::string &out)
{
    out.clear();
    out.reserve(in.size());
    bool clean = true;
    bytecursor rest(in);
    uint8_t c = 0;
    while (rest.u8(c)) {
        if (c == '+') {
            out.push_back(' ');
            continue;
        }
        if (c != '%') {
            out.push_back(static_cast<char>(c));
            continue;
        }
        // The escape is tried on a copy so that a stray "%" takes nothing else with it: "%%41"
        // gives "%A" and a return of false.
        bytecursor probe = rest;
        bytecursor escape;
        uint64_t value = 0;
        if (probe.bytes(2, escape) && escape.hexadecimal(value) && escape.empty()) {
            out.push_back(static_cast<char>(value));
            rest = probe;
        } else {
            out.push_back('%');
            clean = false;
        }
    }
    return clean;
}

std::vector<formfield> parseform(std::string_view body, size_t maxfields)
{
    std::vector<formfield> fields;
    bytecursor rest(body);
    while (!rest.empty() && fields.size() < maxfields) {
        bytecursor piece = rest.field('&');
        if (piece.empty())
            continue;
        formfield f;
        bytecursor name;
        if (piece.until('=', name)) {
            // Only the value sets exact; a stray "%" in the name goes unreported.
            f.exact = percentdecode(piece.text(), f.value);
        } else {
            name = piece;
        }
        (void)percentdecode(name.text(), f.name);
        fields.push_back(std::move(f));
    }
    return fields;
}

// The pointer leads into fields and holds only while that vector is unchanged.
const std::string *formvalue(const std::vector<formfield> &fields, std::string_view name)
{
    for (const formfield &f : fields)
        if (f.name == name)
            return &f.value;
    return nullptr;
}

std::string htmlescape(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out.push_back(c);
        }
    }
    return out;
}
