#include "gateway/http/tokenisolation.h"

#include "gateway/http/httpheader.h"

namespace {

// Whether some field of the name has a value holding text (any letter case).
bool fieldholds(const headedit &head, std::string_view name, std::string_view text)
{
    const httpfields &fields = head.table();
    for (std::size_t i = fields.find(name); i < fields.count; i = fields.find(name, i + 1)) {
        const std::size_t valuepos = head.posof(fields.at[i].value);
        if (text.empty() || head.findnocase(text, valuepos, valuepos + fields.at[i].value.size()) != headedit::npos)
            return true;
    }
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
    const httpfields &fields = head.table();
    for (std::size_t i = fields.find("Referer"); i < fields.count; i = fields.find("Referer", i + 1)) {
        // Wherever it stands - path, query, another spelling of the host - it came from, or
        // was made to look like, one of the token's pages.
        const std::size_t valuepos = head.posof(fields.at[i].value);
        const std::size_t valueend = valuepos + fields.at[i].value.size();
        if (head.findnocase("/lumekolocal", valuepos, valueend) == headedit::npos)
            continue;
        // The whole line goes, through its CRLF; its views in the table become empty.
        const std::size_t linepos = head.posof(fields.at[i].name);
        const std::size_t lineend = head.find("\r\n", valueend);
        if (lineend == headedit::npos || !head.replace(linepos, lineend + 2 - linepos, ""))
            return false;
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
