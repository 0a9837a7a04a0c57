#include "gateway/http/httpheader.h"

#include "common/bytecursor.h"
#include "common/textchars.h"

namespace {

constexpr std::string_view CRLF = "\r\n";

// Whether text holds a control byte other than HTAB.
bool hascontrol(std::string_view text)
{
    for (char c : text)
        if (controlchar(c))
            return true;
    return false;
}

// A Content-Length value: digits only, at most HTTP_LENGTH_MAX.
bool parselength(bytecursor value, uint64_t &out)
{
    return value.decimal(out, HTTP_LENGTH_MAX) && value.empty();
}

// The last coding of a Transfer-Encoding list, blanks trimmed.
bytecursor lastcoding(std::string_view v)
{
    std::size_t comma = v.rfind(',');
    return bytecursor(comma == std::string_view::npos ? v : v.substr(comma + 1)).trimmed();
}

// What the fields of a head say about the body.
struct fieldsummary {
    bool haslength = false;
    uint64_t length = 0;
    bool hascoding = false;
    bool chunked = false;
    bool closeoption = false;     // a Connection field names "close"
    bool keepaliveoption = false; // a Connection field names "keep-alive"
    bool toomany = false;         // more than HTTP_FIELDS_MAX fields
};

// Notes the Connection options that decide whether the sender keeps its connection.
void readconnection(bytecursor options, fieldsummary &s)
{
    while (!options.empty()) {
        bytecursor option = options.field(',').trimmed();
        s.closeoption = s.closeoption || option.equalsnocase("close");
        s.keepaliveoption = s.keepaliveoption || option.equalsnocase("keep-alive");
    }
}

// One field line (without its CRLF) as "name: value". False when it has no name, blanks
// before the colon (a name stops at the first byte that is not a token character, so the
// colon must follow at once), or control bytes after the colon (obsolete folding included).
bool splitfield(bytecursor line, httpfield &f)
{
    bytecursor name = line.takewhile(httptokenchar);
    if (name.empty() || !line.literal(":") || hascontrol(line.text()))
        return false;
    f = {name.text(), line.trimmed().text()};
    return true;
}

// Notes what one field says about the framing. False when the lengths disagree or one is
// not a number.
bool notefield(const httpfield &f, fieldsummary &s)
{
    if (equalnocase(f.name, "Content-Length")) {
        uint64_t n = 0;
        if (!parselength(bytecursor(f.value), n) || (s.haslength && n != s.length))
            return false;
        s.haslength = true;
        s.length = n;
    } else if (equalnocase(f.name, "Transfer-Encoding")) {
        s.hascoding = true;
        s.chunked = lastcoding(f.value).equalsnocase("chunked");
    } else if (equalnocase(f.name, "Connection")) {
        readconnection(bytecursor(f.value), s);
    }
    return true;
}

// The field lines between the start line and the blank line, each ending in CRLF: the one
// walk over them. Each field goes into the table (when there is one) as it is read. False
// when a line is malformed, the length fields disagree, or there are more than
// HTTP_FIELDS_MAX fields (s.toomany).
bool readfields(bytecursor lines, fieldsummary &s, httpfields *table)
{
    std::size_t count = 0;
    for (bytecursor line; !lines.empty(); ++count) {
        httpfield f;
        if (!lines.until(CRLF, line) || !splitfield(line, f) || !notefield(f, s))
            return false;
        if (count == HTTP_FIELDS_MAX) {
            s.toomany = true;
            return false;
        }
        if (table != nullptr)
            table->at[count] = f;
    }
    if (table != nullptr)
        table->count = count;
    return true;
}

// Splits the head data[0, headlen) into its start line and its field lines (each with its
// CRLF; the blank line that ends the head dropped). False when the head does not end with
// a blank line.
bool splithead(const char *data, std::size_t headlen, bytecursor &startline, bytecursor &lines)
{
    bytecursor head(data, headlen);
    return head.until(CRLF, startline) && head.size() >= CRLF.size() && head.bytes(head.size() - CRLF.size(), lines) &&
           head.equals(CRLF);
}

httpresult failrequest(httphead &head, int status = 400)
{
    head.error = status;
    return httpresult::MALFORMED;
}

// "HTTP/" DIGIT "." DIGIT, and nothing else.
bool versionok(bytecursor v)
{
    return v.size() == 8 && v.literal("HTTP/") && decimaldigit(v.chars()[0]) && v.chars()[1] == '.' &&
           decimaldigit(v.chars()[2]);
}

bool targetchar(uint8_t c)
{
    return c > 0x20 && c != 0x7f;
}

} // namespace

std::size_t httpfields::find(std::string_view name, std::size_t from) const
{
    for (std::size_t i = from; i < count; ++i)
        if (equalnocase(at[i].name, name))
            return i;
    return count;
}

namespace {

std::string_view movedview(std::string_view v, const char *at, std::size_t oldlen, std::size_t newlen)
{
    const char *begin = v.data(), *end = begin + v.size(), *oldend = at + oldlen;
    const std::ptrdiff_t delta = static_cast<std::ptrdiff_t>(newlen) - static_cast<std::ptrdiff_t>(oldlen);
    if (begin >= oldend)
        return {begin + delta, v.size()};
    if (end <= at)
        return v;
    const char *from = begin < at ? begin : at;
    const char *to = (end > oldend ? end : oldend) + delta;
    return {from, static_cast<std::size_t>(to - from)};
}

} // namespace

void httpfields::moved(const char *base, std::size_t pos, std::size_t oldlen, std::size_t newlen)
{
    for (std::size_t i = 0; i < count; ++i) {
        at[i].name = movedview(at[i].name, base + pos, oldlen, newlen);
        at[i].value = movedview(at[i].value, base + pos, oldlen, newlen);
    }
}

std::size_t findheadend(const char *data, std::size_t len)
{
    std::size_t scanned = 0;
    return findheadend(data, len, scanned);
}

std::size_t findheadend(const char *data, std::size_t len, std::size_t &scanned)
{
    std::size_t at = bytecursor(data, len).find("\r\n\r\n", scanned);
    if (at != bytecursor::npos)
        return at + 4;
    // The last three bytes may begin a blank line that the next receive completes.
    scanned = len > 3 ? len - 3 : 0;
    return 0;
}

httpresult findrequestend(const char *data, std::size_t len, std::size_t &scanned, std::size_t &headlen)
{
    // Each LF is judged by the byte before it, so nothing needs searching twice.
    for (std::size_t i = scanned; i < len; ++i) {
        if (data[i] != '\n')
            continue;
        if (i == 0 || data[i - 1] != '\r')
            return httpresult::MALFORMED;
        if (i >= 3 && data[i - 2] == '\n' && data[i - 3] == '\r') {
            headlen = i + 1;
            return httpresult::DONE;
        }
    }
    scanned = len;
    return httpresult::MORE;
}

httpresult readrequesthead(const char *data, std::size_t len, httphead &head, httpfields *fields)
{
    head = httphead{};
    std::size_t headlen = findheadend(data, len);
    if (headlen == 0)
        return httpresult::MORE;
    return parserequesthead(data, headlen, head, fields);
}

httpresult parserequesthead(const char *data, std::size_t headlen, httphead &head, httpfields *fields)
{
    head = httphead{};
    // Request line: method SP target SP HTTP-version (RFC 9112 section 3).
    bytecursor line, lines, method, target;
    if (!splithead(data, headlen, line, lines))
        return failrequest(head);
    if (!line.until(' ', method) || !method.allof(httptokenchar) || !line.until(' ', target) ||
        !target.allof(targetchar) || !versionok(line))
        return failrequest(head);
    // RFC 9112 section 3.2: a request to an origin server names a path (origin-form), or "*"
    // for a server-wide OPTIONS. An absolute-form target would have the gateway act as an
    // open proxy for whatever authority it names.
    if (!target.startswith("/") && !(target.equals("*") && method.equals("OPTIONS")))
        return failrequest(head);
    fieldsummary s;
    if (!readfields(lines, s, fields))
        return failrequest(head, s.toomany ? 431 : 400);
    // RFC 9112 section 6.3: a request whose framing two fields could disagree on, or whose
    // last coding is not chunked, cannot be delimited reliably.
    if (s.hascoding && (s.haslength || !s.chunked))
        return failrequest(head);
    head.headlen = headlen;
    head.headmethod = method.equals("HEAD");
    head.methodlen = method.size();
    head.targetpos = target.offset(data);
    head.targetlen = target.size();
    head.mode = s.chunked ? transfermode::CHUNK_SIZE : transfermode::COUNTED;
    head.bodylength = s.chunked ? 0 : s.length;
    return httpresult::DONE;
}

httpresult readresponsehead(const char *data, std::size_t len, bool headrequest, httphead &head, httpfields *fields)
{
    head = httphead{};
    std::size_t headlen = findheadend(data, len);
    if (headlen == 0)
        return httpresult::MORE;
    return parseresponsehead(data, headlen, headrequest, head, fields);
}

namespace {

// Status line: HTTP-version SP 3DIGIT [SP reason] (RFC 9112 section 4). The status, or 0
// when the line is not one.
int statusof(bytecursor line)
{
    bytecursor code;
    uint64_t status = 0;
    if (!line.literal("HTTP/") || !line.skip(3) || !line.literal(" ") || !line.bytes(3, code))
        return 0;
    if (!code.decimal(status) || !code.empty() || (!line.empty() && !line.startswith(" ")))
        return 0;
    return static_cast<int>(status);
}

} // namespace

httpresult parseresponsehead(const char *data, std::size_t headlen, bool headrequest, httphead &head,
                             httpfields *fields)
{
    head = httphead{};
    bytecursor line, lines;
    if (!splithead(data, headlen, line, lines))
        return httpresult::MALFORMED;
    int status = statusof(line);
    // A bare LF or CR in the reason phrase would end the line for the browser before it
    // ends for us, so a field the browser then reads (a Set-Cookie) escapes every rule the
    // gateway applies to fields. HTAB is the one control byte a reason may hold.
    if (status < 100 || hascontrol(line.text()))
        return httpresult::MALFORMED;
    fieldsummary s;
    if (!readfields(lines, s, fields))
        return httpresult::MALFORMED;
    head.headlen = headlen;
    head.status = status;
    head.serverends = s.closeoption || (line.startswith("HTTP/1.0") && !s.keepaliveoption);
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
    return httpresult::DONE;
}

httpresult nextchunkpiece(const char *data, std::size_t len, transfermode &mode, uint64_t &piece)
{
    if (mode == transfermode::CHUNK_TRAILER) {
        // Trailer field lines, then the empty line that ends the message.
        bytecursor in(data, len < HTTP_TRAILER_MAX ? len : HTTP_TRAILER_MAX);
        for (bytecursor line; in.until(CRLF, line);) {
            if (line.empty()) {
                piece = in.offset(data);
                mode = transfermode::COUNTED;
                return httpresult::DONE;
            }
        }
        return len >= HTTP_TRAILER_MAX ? httpresult::MALFORMED : httpresult::MORE;
    }
    if (mode != transfermode::CHUNK_SIZE)
        return httpresult::MALFORMED;
    // chunk-size [chunk-ext] CRLF (RFC 9112 section 7.1); the first byte decides at once.
    bytecursor in(data, len < HTTP_CHUNK_LINE_MAX ? len : HTTP_CHUNK_LINE_MAX);
    uint8_t first = 0;
    if (in.peek(first) && hexdigit(static_cast<char>(first)) < 0)
        return httpresult::MALFORMED;
    bytecursor sizeline;
    if (!in.until(CRLF, sizeline))
        return in.size() == HTTP_CHUNK_LINE_MAX ? httpresult::MALFORMED : httpresult::MORE;
    uint64_t size = 0;
    if (!sizeline.hexadecimal(size, HTTP_LENGTH_MAX))
        return httpresult::MALFORMED;
    sizeline.skipblanks();
    if (!sizeline.empty() && !sizeline.literal(";"))
        return httpresult::MALFORMED;
    for (char c : sizeline.text())
        if (static_cast<unsigned char>(c) < 0x20 && c != '\t')
            return httpresult::MALFORMED;
    const uint64_t line = in.offset(data);
    if (size == 0) {
        piece = line;
        mode = transfermode::CHUNK_TRAILER;
    } else {
        piece = line + size + 2;
    }
    return httpresult::DONE;
}

httpresult framerequest(const char *data, std::size_t len, httphead &head, uint64_t &total)
{
    httpresult r = readrequesthead(data, len, head);
    if (r != httpresult::DONE)
        return r;
    if (head.mode == transfermode::COUNTED) {
        total = head.headlen + head.bodylength;
        return total <= len ? httpresult::DONE : httpresult::MORE;
    }
    transfermode mode = head.mode;
    uint64_t pos = head.headlen;
    while (mode != transfermode::COUNTED) {
        if (pos >= len)
            return httpresult::MORE;
        uint64_t piece = 0;
        r = nextchunkpiece(data + pos, len - static_cast<std::size_t>(pos), mode, piece);
        if (r != httpresult::DONE)
            return r == httpresult::MALFORMED ? failrequest(head) : r;
        pos += piece;
    }
    if (pos > len)
        return httpresult::MORE;
    total = pos;
    return httpresult::DONE;
}
