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
    httpfield f{};
    if (!findfield(head.data, head.headend, "Host", 0, f))
        return true;
    std::string_view value(head.data + f.valuepos, f.valueend - f.valuepos);
    if (!islocalhost(value))
        return true;
    return head.replace(f.valuepos, value.size(), name);
}

// "Path=/..." of each cookie the auxiliary application sets goes under /auxch (RFC 6265
// section 5.2: attribute names without regard to case).
bool movecookiepaths(headedit &head)
{
    httpfield f{};
    for (std::size_t from = 0; findfield(head.data, head.headend, "Set-Cookie", from, f); from = f.lineend + 2) {
        for (std::size_t at = head.findnocase("path=/", f.valuepos, f.valueend); at != headedit::npos;
             at = head.findnocase("path=/", at + 1, f.valueend)) {
            std::size_t before = at;
            while (before > f.valuepos && (head.data[before - 1] == ' ' || head.data[before - 1] == '\t'))
                --before;
            if (before > f.valuepos && head.data[before - 1] == ';') {
                if (!head.replace(at + 5, 0, "/auxch"))
                    return false;
                f.lineend += 6;
                break;
            }
        }
    }
    return true;
}

// A relative Location is made absolute on the local address of the route.
bool absolutelocation(headedit &head, requestroute route)
{
    httpfield f{};
    if (!findfield(head.data, head.headend, "Location", 0, f) || f.valuepos >= f.valueend || head.data[f.valuepos] != '/')
        return true;
    std::string_view prefix = route == requestroute::AUX ? LOCAL_AUX_ORIGIN : LOCAL_ORIGIN;
    return head.replace(f.valuepos, 0, prefix);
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
