#include "gateway/http/httpheader.h"

#include "common/bytecursor.h"
#include "common/textchars.h"

#include <cstring>

namespace {

char lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool blank(char c)
{
    return c == ' ' || c == '\t';
}

bool digit(char c)
{
    return c >= '0' && c <= '9';
}

bool tokenchar(char c)
{
    return httptokenchar(c);
}

// Offset of the first CRLF at or after from, or len when none.
std::size_t findcrlf(const char *data, std::size_t from, std::size_t len)
{
    for (std::size_t i = from; i + 1 < len; ++i)
        if (data[i] == '\r' && data[i + 1] == '\n')
            return i;
    return len;
}

// Whether text holds a control byte other than HTAB (RFC 9110 section 5.5: field values and
// reason phrases may hold HTAB, SP and visible bytes only).
bool hascontrol(std::string_view text)
{
    for (char c : text)
        if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7f)
            return true;
    return false;
}

// Parses a Content-Length value: digits only, at most HTTP_LENGTH_MAX.
bool parselength(std::string_view v, uint64_t &out)
{
    if (v.empty())
        return false;
    uint64_t n = 0;
    for (char c : v) {
        if (!digit(c))
            return false;
        n = n * 10 + static_cast<uint64_t>(c - '0');
        if (n > HTTP_LENGTH_MAX)
            return false;
    }
    out = n;
    return true;
}

// The last coding of a Transfer-Encoding list, blanks trimmed.
std::string_view lastcoding(std::string_view v)
{
    std::size_t comma = v.rfind(',');
    if (comma != std::string_view::npos)
        v.remove_prefix(comma + 1);
    while (!v.empty() && blank(v.front()))
        v.remove_prefix(1);
    while (!v.empty() && blank(v.back()))
        v.remove_suffix(1);
    return v;
}

// What the fields of a head say about the body, checked line by line.
struct fieldsummary {
    bool haslength = false;
    uint64_t length = 0;
    bool hascoding = false;
    bool chunked = false;
    bool closeoption = false;     // a Connection field names "close"
    bool keepaliveoption = false; // a Connection field names "keep-alive"
};

// Notes the Connection options that decide whether the sender keeps its connection.
void readconnection(std::string_view options, fieldsummary &s)
{
    while (!options.empty()) {
        std::size_t comma = options.find(',');
        std::string_view option = options.substr(0, comma);
        options = comma == std::string_view::npos ? std::string_view{} : options.substr(comma + 1);
        while (!option.empty() && blank(option.front()))
            option.remove_prefix(1);
        while (!option.empty() && blank(option.back()))
            option.remove_suffix(1);
        s.closeoption = s.closeoption || equalnocase(option, "close");
        s.keepaliveoption = s.keepaliveoption || equalnocase(option, "keep-alive");
    }
}

// Walks the field lines between the start line and the blank line. False when a line is
// not "name: value" (no name, blanks before the colon, obsolete folding, control bytes) or
// the length fields disagree.
bool readfields(const char *data, std::size_t headlen, std::size_t from, fieldsummary &s)
{
    std::size_t end = headlen - 2; // the final CRLF
    for (std::size_t pos = from; pos < end;) {
        std::size_t eol = findcrlf(data, pos, end + 2);
        std::size_t colon = pos;
        while (colon < eol && tokenchar(data[colon]))
            ++colon;
        if (colon == pos || colon >= eol || data[colon] != ':')
            return false;
        if (hascontrol({data + colon + 1, eol - colon - 1}))
            return false;
        std::string_view name(data + pos, colon - pos);
        std::size_t vb = colon + 1, ve = eol;
        while (vb < ve && blank(data[vb]))
            ++vb;
        while (ve > vb && blank(data[ve - 1]))
            --ve;
        std::string_view value(data + vb, ve - vb);
        if (equalnocase(name, "Content-Length")) {
            uint64_t n = 0;
            if (!parselength(value, n) || (s.haslength && n != s.length))
                return false;
            s.haslength = true;
            s.length = n;
        } else if (equalnocase(name, "Transfer-Encoding")) {
            s.hascoding = true;
            s.chunked = equalnocase(lastcoding(value), "chunked");
        } else if (equalnocase(name, "Connection")) {
            readconnection(value, s);
        }
        pos = eol + 2;
    }
    return true;
}

// The start line: its end (the CR) or len when the head has none.
std::size_t startlineend(const char *data, std::size_t headlen)
{
    return findcrlf(data, 0, headlen);
}

int failrequest(httphead &head)
{
    head.error = 400;
    return HTTP_ERROR;
}

} // namespace

bool httptokenchar(char c)
{
    if (c >= '0' && c <= '9')
        return true;
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
        return true;
    return c != 0 && std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}

bool equalnocase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i]))
            return false;
    return true;
}

std::size_t findheadend(const char *data, std::size_t len)
{
    std::size_t scanned = 0;
    return findheadend(data, len, scanned);
}

std::size_t findheadend(const char *data, std::size_t len, std::size_t &scanned)
{
    for (std::size_t i = scanned; i + 3 < len; ++i)
        if (data[i] == '\r' && data[i + 1] == '\n' && data[i + 2] == '\r' && data[i + 3] == '\n')
            return i + 4;
    // The last three bytes may begin a blank line that the next receive completes.
    scanned = len > 3 ? len - 3 : 0;
    return 0;
}

int findrequestend(const char *data, std::size_t len, std::size_t &scanned, std::size_t &headlen)
{
    // Each LF is judged by the byte before it, so nothing needs searching twice.
    for (std::size_t i = scanned; i < len; ++i) {
        if (data[i] != '\n')
            continue;
        if (i == 0 || data[i - 1] != '\r')
            return HTTP_ERROR;
        if (i >= 3 && data[i - 2] == '\n' && data[i - 3] == '\r') {
            headlen = i + 1;
            return HTTP_DONE;
        }
    }
    scanned = len;
    return HTTP_MORE;
}

int readrequesthead(const char *data, std::size_t len, httphead &head)
{
    head = httphead{};
    std::size_t headlen = findheadend(data, len);
    if (headlen == 0)
        return HTTP_MORE;
    return parserequesthead(data, headlen, head);
}

int parserequesthead(const char *data, std::size_t headlen, httphead &head)
{
    head = httphead{};
    // Request line: method SP target SP HTTP-version (RFC 9112 section 3).
    std::size_t eol = startlineend(data, headlen);
    std::string_view line(data, eol);
    std::size_t sp1 = line.find(' ');
    if (sp1 == 0 || sp1 == std::string_view::npos)
        return failrequest(head);
    std::size_t sp2 = line.find(' ', sp1 + 1);
    if (sp2 == std::string_view::npos || sp2 == sp1 + 1)
        return failrequest(head);
    std::string_view version = line.substr(sp2 + 1);
    if (version.size() != 8 || version.substr(0, 5) != "HTTP/" || !digit(version[5]) || version[6] != '.' ||
        !digit(version[7]))
        return failrequest(head);
    for (std::size_t i = 0; i < sp1; ++i)
        if (!tokenchar(line[i]))
            return failrequest(head);
    for (std::size_t i = sp1 + 1; i < sp2; ++i)
        if (static_cast<unsigned char>(line[i]) <= 0x20 || line[i] == 0x7f)
            return failrequest(head);
    std::string_view method = line.substr(0, sp1), target = line.substr(sp1 + 1, sp2 - sp1 - 1);
    // RFC 9112 section 3.2: a request to an origin server names a path (origin-form), or "*"
    // for a server-wide OPTIONS. An absolute-form target would have the gateway act as an
    // open proxy for whatever authority it names.
    if (target.front() != '/' && !(target == "*" && method == "OPTIONS"))
        return failrequest(head);
    fieldsummary s;
    if (!readfields(data, headlen, eol + 2, s))
        return failrequest(head);
    // RFC 9112 section 6.3: a request whose framing two fields could disagree on, or whose
    // last coding is not chunked, cannot be delimited reliably.
    if (s.hascoding && (s.haslength || !s.chunked))
        return failrequest(head);
    head.headlen = headlen;
    head.headmethod = line.substr(0, sp1) == "HEAD";
    head.targetpos = sp1 + 1;
    head.targetlen = sp2 - sp1 - 1;
    head.mode = s.chunked ? transfermode::CHUNK_SIZE : transfermode::COUNTED;
    head.bodylength = s.chunked ? 0 : s.length;
    return HTTP_DONE;
}

int readresponsehead(const char *data, std::size_t len, bool headrequest, httphead &head)
{
    head = httphead{};
    std::size_t headlen = findheadend(data, len);
    if (headlen == 0)
        return HTTP_MORE;
    return parseresponsehead(data, headlen, headrequest, head);
}

int parseresponsehead(const char *data, std::size_t headlen, bool headrequest, httphead &head)
{
    head = httphead{};
    // Status line: HTTP-version SP 3DIGIT [SP reason] (RFC 9112 section 4).
    std::size_t eol = startlineend(data, headlen);
    std::string_view line(data, eol);
    if (line.size() < 12 || line.substr(0, 5) != "HTTP/" || line[8] != ' ')
        return HTTP_ERROR;
    if (!digit(line[9]) || !digit(line[10]) || !digit(line[11]) || (line.size() > 12 && line[12] != ' '))
        return HTTP_ERROR;
    // A bare LF or CR in the reason phrase would end the line for the browser before it
    // ends for us, so a field the browser then reads (a Set-Cookie) escapes every rule the
    // gateway applies to fields. HTAB is the one control byte a reason may hold.
    if (hascontrol(line))
        return HTTP_ERROR;
    int status = (line[9] - '0') * 100 + (line[10] - '0') * 10 + (line[11] - '0');
    if (status < 100)
        return HTTP_ERROR;
    fieldsummary s;
    if (!readfields(data, headlen, eol + 2, s))
        return HTTP_ERROR;
    head.headlen = headlen;
    head.status = status;
    head.serverends = s.closeoption || (line.substr(0, 8) == "HTTP/1.0" && !s.keepaliveoption);
    // RFC 9112 section 6.3, in its order: no body at all, then chunked, then close-delimited
    // for any other coding, then the length, then close-delimited.
    if (headrequest || status < 200 || status == 204 || status == 304) {
        head.mode = transfermode::COUNTED;
    } else if (s.hascoding) {
        head.mode = s.chunked ? transfermode::CHUNK_SIZE : transfermode::UNTIL_CLOSE;
    } else if (s.haslength) {
        head.mode = transfermode::COUNTED;
        head.bodylength = s.length;
    } else {
        head.mode = transfermode::UNTIL_CLOSE;
    }
    return HTTP_DONE;
}

bool findfield(const char *data, std::size_t headlen, std::string_view name, std::size_t from,
               httpfield &field)
{
    if (headlen < 4)
        return false;
    std::size_t end = headlen - 2;
    std::size_t pos = from;
    if (pos == 0)
        pos = startlineend(data, headlen) + 2;
    for (; pos < end;) {
        std::size_t eol = findcrlf(data, pos, end + 2);
        std::size_t colon = pos + name.size();
        if (colon < eol && data[colon] == ':' && equalnocase(std::string_view(data + pos, name.size()), name)) {
            std::size_t vb = colon + 1, ve = eol;
            while (vb < ve && blank(data[vb]))
                ++vb;
            while (ve > vb && blank(data[ve - 1]))
                --ve;
            field = {pos, vb, ve, eol};
            return true;
        }
        pos = eol + 2;
    }
    return false;
}

int nextchunkpiece(const char *data, std::size_t len, transfermode &mode, uint64_t &piece)
{
    if (mode == transfermode::CHUNK_TRAILER) {
        // Trailer field lines, then the empty line that ends the message.
        std::size_t pos = 0;
        for (;;) {
            std::size_t limit = len < HTTP_TRAILER_MAX ? len : HTTP_TRAILER_MAX;
            std::size_t eol = findcrlf(data, pos, limit);
            if (eol == limit)
                return limit == HTTP_TRAILER_MAX ? HTTP_ERROR : HTTP_MORE;
            if (eol == pos) {
                piece = pos + 2;
                mode = transfermode::COUNTED;
                return HTTP_DONE;
            }
            pos = eol + 2;
        }
    }
    if (mode != transfermode::CHUNK_SIZE)
        return HTTP_ERROR;
    // chunk-size [chunk-ext] CRLF (RFC 9112 section 7.1); the first byte decides at once.
    bytecursor in(data, len < HTTP_CHUNK_LINE_MAX ? len : HTTP_CHUNK_LINE_MAX);
    uint8_t first = 0;
    if (in.peek(first) && hexdigit(static_cast<char>(first)) < 0)
        return HTTP_ERROR;
    bytecursor sizeline;
    if (!in.until(std::string_view("\r\n"), sizeline))
        return in.size() == HTTP_CHUNK_LINE_MAX ? HTTP_ERROR : HTTP_MORE;
    uint64_t size = 0;
    if (!sizeline.hexadecimal(size, HTTP_LENGTH_MAX))
        return HTTP_ERROR;
    sizeline.skipblanks();
    if (!sizeline.empty() && !sizeline.literal(";"))
        return HTTP_ERROR;
    for (char c : sizeline.text())
        if (static_cast<unsigned char>(c) < 0x20 && c != '\t')
            return HTTP_ERROR;
    const uint64_t line = in.offset(data);
    if (size == 0) {
        piece = line;
        mode = transfermode::CHUNK_TRAILER;
    } else {
        piece = line + size + 2;
    }
    return HTTP_DONE;
}

int framerequest(const char *data, std::size_t len, httphead &head, uint64_t &total)
{
    int r = readrequesthead(data, len, head);
    if (r != HTTP_DONE)
        return r;
    if (head.mode == transfermode::COUNTED) {
        total = head.headlen + head.bodylength;
        return total <= len ? HTTP_DONE : HTTP_MORE;
    }
    transfermode mode = head.mode;
    uint64_t pos = head.headlen;
    while (mode != transfermode::COUNTED) {
        if (pos >= len)
            return HTTP_MORE;
        uint64_t piece = 0;
        r = nextchunkpiece(data + pos, len - static_cast<std::size_t>(pos), mode, piece);
        if (r != HTTP_DONE)
            return r == HTTP_ERROR ? failrequest(head) : r;
        pos += piece;
    }
    if (pos > len)
        return HTTP_MORE;
    total = pos;
    return HTTP_DONE;
}
