#include "gateway/http/headedit.h"

#include <cstring>

namespace {
char lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
} // namespace

bool headedit::replace(std::size_t pos, std::size_t oldlen, std::string_view text)
{
    if (failed || pos > headend || oldlen > headend - pos)
        return !(failed = true);
    std::size_t newfill = fill - oldlen + text.size();
    if (newfill > cap)
        return !(failed = true);
    std::memmove(data + pos + text.size(), data + pos + oldlen, fill - pos - oldlen);
    std::memcpy(data + pos, text.data(), text.size());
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
    for (std::size_t i = from; i + text.size() <= end; ++i) {
        std::size_t k = 0;
        while (k < text.size() && lower(data[i + k]) == lower(text[k]))
            ++k;
        if (k == text.size())
            return i;
    }
    return npos;
}
