#include "gateway/http/rewrite.h"

#include "gateway/http/httpheader.h"

namespace {

// Replaces every occurrence of from by to in the head from start on; the search goes on
// after each inserted text, so a replacement that contains from is not taken again.
bool replaceall(headedit &head, std::size_t start, std::string_view from, std::string_view to)
{
    for (std::size_t at = head.find(from, start); at != headedit::npos; at = head.find(from, at + to.size()))
        if (!head.replace(at, from.size(), to))
            return false;
    return true;
}

// A remote name, with a port when a colon follows it, becomes the local name.
bool localisename(headedit &head, std::string_view name, std::string_view local)
{
    for (std::size_t at = head.find(name, 0); at != headedit::npos; at = head.find(name, at + local.size())) {
        std::size_t end = at + name.size();
        if (end < head.headend && head.data[end] == ':') {
            while (end < head.headend && head.data[end] != '/' && head.data[end] != '\r' && head.data[end] != '\n')
                ++end;
        }
        if (!head.replace(at, end - at, local))
            return false;
    }
    return true;
}

// Where the version of the request line begins (after its last blank). The request target
// before it is the browser's own text - a search term, a form value, a return address -
// and is never rewritten.
std::size_t versionstart(const headedit &head)
{
    std::size_t eol = head.find("\r\n", 0);
    if (eol == headedit::npos)
        return head.headend;
    std::size_t at = eol;
    while (at > 0 && head.data[at - 1] != ' ')
        --at;
    return at;
}

// The Host of a remote request is the name the remote application knows itself by.
bool rewritehost(headedit &head, std::string_view name)
{
    const httpfields &fields = head.table();
    std::size_t host = fields.find("Host");
    if (host == fields.count || !islocalhost(fields.at[host].value))
        return true;
    std::string_view value = fields.at[host].value;
    return head.replace(head.posof(value), value.size(), name);
}

// "Path=/..." of each cookie the auxiliary application sets goes under /auxch (RFC 6265
// section 5.2: attribute names without regard to case).
bool movecookiepaths(headedit &head)
{
    const httpfields &fields = head.table();
    for (std::size_t i = fields.find("Set-Cookie"); i < fields.count; i = fields.find("Set-Cookie", i + 1)) {
        // Views move with every edit, so the value is looked at afresh after each one.
        const std::size_t valuepos = head.posof(fields.at[i].value);
        const std::size_t valueend = valuepos + fields.at[i].value.size();
        for (std::size_t at = head.findnocase("path=/", valuepos, valueend); at != headedit::npos;
             at = head.findnocase("path=/", at + 1, valueend)) {
            std::size_t before = at;
            while (before > valuepos && blankchar(head.data[before - 1]))
                --before;
            if (before > valuepos && head.data[before - 1] == ';') {
                if (!head.replace(at + 5, 0, "/auxch"))
                    return false;
                break;
            }
        }
    }
    return true;
}

// A relative Location is made absolute on the local address of the route.
bool absolutelocation(headedit &head, requestroute route)
{
    const httpfields &fields = head.table();
    std::size_t location = fields.find("Location");
    if (location == fields.count || !fields.at[location].value.starts_with('/'))
        return true;
    std::string_view prefix = route == requestroute::AUX ? LOCAL_AUX_ORIGIN : LOCAL_ORIGIN;
    return head.replace(head.posof(fields.at[location].value), 0, prefix);
}

} // namespace

bool rewriterequestaddresses(headedit &head, requestroute route, const rewritenames &names)
{
    if (route == requestroute::AUX && !rewritehost(head, names.auxlocaladdress))
        return false;
    if (route == requestroute::GATE && !rewritehost(head, names.localaddress))
        return false;
    // The longer name first, so the auxiliary address never becomes localaddress + "/auxch".
    std::size_t start = versionstart(head);
    return replaceall(head, start, LOCAL_AUX_ADDRESS, names.auxlocaladdress) &&
           replaceall(head, start, LOCAL_ADDRESS, names.localaddress);
}

bool rewriteresponseaddresses(headedit &head, requestroute route, const rewritenames &names)
{
    if (!names.auxlocaladdress.empty() && !localisename(head, names.auxlocaladdress, LOCAL_AUX_ADDRESS))
        return false;
    if (!names.localaddress.empty() && !localisename(head, names.localaddress, LOCAL_ADDRESS))
        return false;
    if (route == requestroute::AUX && !movecookiepaths(head))
        return false;
    return absolutelocation(head, route);
}
