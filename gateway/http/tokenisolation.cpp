#include "gateway/http/tokenisolation.h"

#include "gateway/http/httpheader.h"

namespace {

// Whether some field of the name has a value holding text (any letter case).
bool fieldholds(const headedit &head, std::string_view name, std::string_view text)
{
    httpfield f{};
    for (std::size_t from = 0; findfield(head.data, head.headend, name, from, f); from = f.lineend + 2)
        if (text.empty() || head.findnocase(text, f.valuepos, f.valueend) != headedit::npos)
            return true;
    return false;
}

// Adds a field line right before the blank line that ends the head.
bool addfield(headedit &head, std::string_view line)
{
    return head.replace(head.headend - 2, 0, line);
}

} // namespace

bool droptokenreferer(headedit &head)
{
    httpfield f{};
    for (std::size_t from = 0; findfield(head.data, head.headend, "Referer", from, f);) {
        // Wherever it stands - path, query, another spelling of the host - it came from, or
        // was made to look like, one of the token's pages.
        if (head.findnocase("/lumekolocal", f.valuepos, f.valueend) == headedit::npos) {
            from = f.lineend + 2;
            continue;
        }
        if (!head.replace(f.linepos, f.lineend + 2 - f.linepos, ""))
            return false;
        from = f.linepos;
    }
    return !head.failed;
}

bool addframerefusal(headedit &head)
{
    if (head.headend < 4)
        return !head.failed;
    if (!fieldholds(head, "X-Frame-Options", "") && !addfield(head, "X-Frame-Options: DENY\r\n"))
        return false;
    if (!fieldholds(head, "Content-Security-Policy", "frame-ancestors") &&
        !addfield(head, "Content-Security-Policy: frame-ancestors 'none'\r\n"))
        return false;
    return true;
}
