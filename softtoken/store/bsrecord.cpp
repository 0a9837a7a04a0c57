/*
 * Turns key=value lines into a checked record and back. parsebsrecord gathers the fields into a
 * local record, runs the validators over the finished set and copies it out only when all pass.
 * formatbsrecord checks nothing, so its text parses again only if the record would pass those same
 * checks.
 */
#include "softtoken/store/bsrecord.h"

#include "common/bytecursor.h"

#include <cctype>

namespace {

constexpr size_t NAME_MAX_BYTES = 64;
constexpr size_t HOST_MAX = 63;
constexpr size_t URL_MAX = 100;

bool validhost(std::string_view h)
{
    if (h.empty() || h.size() > HOST_MAX || h.front() == '.' || h.front() == '-')
        return false;
    // isalnum is undefined for negative values, which bytes from 0x80 up are where char is signed.
    for (char c : h)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-')
            return false;
    return true;
}

bool validurl(std::string_view u)
{
    if (u.size() > URL_MAX)
        return false;
    std::string_view rest;
    if (u.substr(0, 8) == "https://")
        rest = u.substr(8);
    else if (u.substr(0, 7) == "http://")
        rest = u.substr(7);
    else
        return false;
    if (rest.empty() || rest.front() == '/')
        return false;
    for (char c : u)
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F || c == '"' || c == '<' || c == '>' || c == '\\')
            return false;
    return true;
}

bool validname(std::string_view n)
{
    if (n.empty() || n.size() > NAME_MAX_BYTES)
        return false;
    // Without the cast, Windows-1251 letters would be negative where char is signed and be refused
    // as control characters.
    for (char c : n)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F || c == '"')
            return false;
    return true;
}

} // namespace

bool parsebsrecord(std::string_view text, bsrecord &out)
{
    bsrecord r;
    bool seen[5] = {};
    bytecursor lines(text);
    while (!lines.empty()) {
        std::string_view linetext = lines.field('\n').text();
        if (!linetext.empty() && linetext.back() == '\r')
            linetext.remove_suffix(1);
        bytecursor line(linetext);
        if (line.empty() || line.startswith("#"))
            continue;
        bytecursor name;
        if (!line.until('=', name))
            return false;
        const std::string_view key = name.text();
        const std::string_view value = line.text();
        static const std::string_view KEYS[5] = {"name", "gatehost", "gateurl", "auxhost", "auxurl"};
        // Runs parallel to KEYS: the index found there selects the field here, so both must keep
        // one order.
        std::string *fields[5] = {&r.name, &r.gatehost, &r.gateurl, &r.auxhost, &r.auxurl};
        int k = 0;
        while (k < 5 && KEYS[k] != key)
            ++k;
        // A repeated key is refused even when its first value was empty.
        if (k == 5 || seen[k])
            return false;
        seen[k] = true;
        fields[k]->assign(value);
    }
    if (!validname(r.name) || !validhost(r.gatehost) || !validurl(r.gateurl))
        return false;
    // hasaux() looks at auxhost alone, so a lone auxurl has to be caught before it is asked. Two
    // empty values count as no auxiliary server.
    if (r.auxhost.empty() != r.auxurl.empty())
        return false;
    if (r.hasaux() && (!validhost(r.auxhost) || !validurl(r.auxurl)))
        return false;
    out = r;
    return true;
}

std::string formatbsrecord(const bsrecord &r)
{
    std::string s = "name=" + r.name + "\ngatehost=" + r.gatehost + "\ngateurl=" + r.gateurl + "\n";
    if (r.hasaux())
        s += "auxhost=" + r.auxhost + "\nauxurl=" + r.auxurl + "\n";
    return s;
}
