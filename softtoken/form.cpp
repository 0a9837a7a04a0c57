/*
 * Decodes URL-encoded form bodies into name and value pairs, looks fields up by name, and escapes
 * text for HTML. parseform cuts the body at '&' and each piece at its first '=' before
 * percentdecode runs, so an encoded %26 or %3D stays part of its field.
 */
#include "softtoken/form.h"

#include "common/textchars.h"

bool percentdecode(std::string_view in, std::string &out)
{
    out.clear();
    out.reserve(in.size());
    bool clean = true;
    for (size_t i = 0; i < in.size(); ++i) {
        char c = in[i];
        if (c == '+') {
            out.push_back(' ');
        } else if (c == '%') {
            // Both digits must lie inside the input: for "%41" i + 2 is 2 and the size is 3,
            // giving 4 << 4 | 1 = 0x41, 'A'. A bad escape keeps its '%', and what follows is read
            // as ordinary input.
            int hi = i + 2 < in.size() ? hexdigit(in[i + 1]) : -1;
            int lo = hi >= 0 ? hexdigit(in[i + 2]) : -1;
            if (hi < 0 || lo < 0) {
                out.push_back('%');
                clean = false;
            } else {
                out.push_back(static_cast<char>(hi << 4 | lo));
                i += 2;
            }
        } else {
            out.push_back(c);
        }
    }
    return clean;
}

std::vector<formfield> parseform(std::string_view body, size_t maxfields)
{
    std::vector<formfield> fields;
    size_t pos = 0;
    // A body ending in '&' leaves pos equal to the size, where substr still yields an empty piece;
    // that piece is skipped and the loop ends.
    while (pos <= body.size() && fields.size() < maxfields) {
        size_t amp = body.find('&', pos);
        std::string_view piece = body.substr(pos, amp == std::string_view::npos ? std::string_view::npos : amp - pos);
        if (!piece.empty()) {
            size_t eq = piece.find('=');
            formfield f;
            (void)percentdecode(piece.substr(0, eq), f.name);
            if (eq != std::string_view::npos)
                f.exact = percentdecode(piece.substr(eq + 1), f.value);
            fields.push_back(std::move(f));
        }
        if (amp == std::string_view::npos)
            break;
        pos = amp + 1;
    }
    return fields;
}

// The first of several equal names wins; the pointer is good only while fields is unchanged.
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
