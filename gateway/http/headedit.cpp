/*
 * An edit shifts the bytes behind it, then brings the field table, headend and fill into line; the
 * searches stop at headend, so body bytes never match. Once an edit has failed, later ones are
 * refused too.
 */
#include "gateway/http/headedit.h"

#include "common/bytecursor.h"

#include <cstring>

bool headedit::replace(std::size_t pos, std::size_t oldlen, std::string_view text)
{
    if (failed || pos > headend || oldlen > headend - pos)
        return !(failed = true);
    std::size_t newfill = fill - oldlen + text.size();
    if (newfill > cap)
        return !(failed = true);
    // The tail moves first, since longer text would overwrite it: with fill 10, pos 2, oldlen 1
    // and 3 new bytes, 7 bytes go from offset 3 to 5 and fill becomes 12.
    std::memmove(data + pos + text.size(), data + pos + oldlen, fill - pos - oldlen);
    std::memcpy(data + pos, text.data(), text.size());
    if (fields != nullptr)
        fields->moved(data, pos, oldlen, text.size());
    headend = headend - oldlen + text.size();
    fill = newfill;
    changed = changed || oldlen != 0 || !text.empty();
    return true;
}

std::size_t headedit::find(std::string_view text, std::size_t from) const
{
    if (text.empty() || from >= headend || text.size() > headend - from)
        return npos;
    std::string_view hay(data + from, headend - from);
    std::size_t at = hay.find(text);
    return at == std::string_view::npos ? npos : from + at;
}

std::size_t headedit::findnocase(std::string_view text, std::size_t from, std::size_t end) const
{
    if (end > headend)
        end = headend;
    if (text.empty() || from >= end || text.size() > end - from)
        return npos;
    for (std::size_t i = from; i + text.size() <= end; ++i)
        if (bytecursor(data + i, end - i).startswithnocase(text))
            return i;
    return npos;
}

const httpfields &headedit::table() const
{
    // Static, so the returned reference outlives the call.
    static const httpfields none;
    return fields != nullptr ? *fields : none;
}
