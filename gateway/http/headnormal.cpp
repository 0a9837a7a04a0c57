#include "gateway/http/headnormal.h"

#include "common/bytecursor.h"
#include "gateway/http/httpheader.h"

namespace {

bool digits(std::string_view v)
{
    return bytecursor(v).allof(decimaldigit);
}

std::string_view trim(std::string_view v)
{
    return bytecursor(v).trimmed().text();
}

// The one value of a list whose elements are all the same decimal number, or empty when
// the text is not such a list (a single value, differing values, an empty element).
std::string_view samevalues(std::string_view list)
{
    if (list.find(',') == std::string_view::npos)
        return {};
    std::string_view first;
    while (!list.empty()) {
        std::size_t comma = list.find(',');
        std::string_view element = trim(list.substr(0, comma));
        if (!digits(element) || (!first.empty() && element != first))
            return {};
        first = element;
        list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
    }
    return first;
}

// The field line at pos ends at eol (its CR). Lines after it that begin with a blank are
// joined to it, each fold (blanks, CRLF, blanks) becoming one blank. Returns the new eol.
std::size_t unfold(headedit &head, std::size_t pos, std::size_t eol)
{
    // The final CRLF of the head starts at headend - 2; it is never a continuation.
    while (eol + 2 < head.headend - 2 && blankchar(head.data[eol + 2])) {
        std::size_t from = eol, to = eol + 2;
        while (from > pos && blankchar(head.data[from - 1]))
            --from;
        while (to < head.headend - 2 && blankchar(head.data[to]))
            ++to;
        if (!head.replace(from, to - from, " "))
            return eol;
        eol = head.find("\r\n", from);
    }
    return eol;
}

// "Name :" becomes "Name:". Returns the new eol.
std::size_t closecolon(headedit &head, std::size_t pos, std::size_t eol, std::size_t &colon)
{
    std::size_t name = pos;
    while (name < eol && httptokenchar(head.data[name]))
        ++name;
    colon = name;
    while (colon < eol && blankchar(head.data[colon]))
        ++colon;
    if (name == pos || colon == name || colon >= eol || head.data[colon] != ':')
        return eol;
    if (!head.replace(name, colon - name, ""))
        return eol;
    eol -= colon - name;
    colon = name;
    return eol;
}

} // namespace

bool normaliseresponsehead(headedit &head)
{
    if (head.failed || head.headend < 4)
        return !head.failed;
    std::size_t statusend = head.find("\r\n", 0);
    if (statusend == headedit::npos)
        return true;
    // A blank right after the status line is not a fold of anything: left for the reader
    // to refuse.
    for (std::size_t pos = statusend + 2; pos < head.headend - 2;) {
        std::size_t eol = head.find("\r\n", pos);
        if (eol == headedit::npos)
            break;
        if (!blankchar(head.data[pos]))
            eol = unfold(head, pos, eol);
        std::size_t colon = pos;
        eol = closecolon(head, pos, eol, colon);
        std::string_view name(head.data + pos, colon - pos);
        if (colon < eol && head.data[colon] == ':' && equalnocase(name, "Content-Length")) {
            std::string_view value(head.data + colon + 1, eol - colon - 1);
            std::string_view one = samevalues(value);
            if (!one.empty()) {
                std::size_t keep = one.size();
                std::size_t at = static_cast<std::size_t>(one.data() - head.data);
                // "Content-Length: 2" in place of the list: the value moves to the front.
                head.replace(at + keep, eol - at - keep, "");
                head.replace(colon + 1, at - colon - 1, " ");
                eol = head.find("\r\n", colon);
            }
        }
        if (head.failed)
            return false;
        pos = eol + 2;
    }
    return !head.failed;
}
