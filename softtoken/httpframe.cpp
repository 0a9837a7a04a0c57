/*
 * Finds where one HTTP/1.x request ends in a buffer that may hold only part of it, and parses it.
 * framehead reads the request line and headers and decides how the body is delimited; framerequest
 * then takes the body by length or through dechunk. Nothing is kept between calls: on needmore the
 * caller comes again with the same bytes plus more, and parsing starts afresh. On error,
 * errorstatus holds the HTTP status to answer with.
 */
#include "softtoken/httpframe.h"

#include <cctype>

namespace {

bool iequal(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    // The casts matter: tolower is undefined for a negative char other than EOF.
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

std::string_view trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

// A token character of RFC 9110 5.6.2.
bool tchar(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool parsedecimal(std::string_view s, size_t max, size_t &v)
{
    // At most nine digits keep v within 999999999, which fits a 32-bit size_t, so the
    // multiplication below cannot overflow. Signs, spaces and lists such as "5, 5" fail the digit
    // test.
    if (s.empty() || s.size() > 9)
        return false;
    v = 0;
    for (char c : s) {
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + static_cast<size_t>(c - '0');
    }
    return v <= max;
}

// The request line: method SP target SP HTTP-version (RFC 9112 3).
bool parserequestline(std::string_view line, httprequest &req)
{
    size_t sp1 = line.find(' ');
    if (sp1 == std::string_view::npos || sp1 == 0)
        return false;
    size_t sp2 = line.find(' ', sp1 + 1);
    if (sp2 == std::string_view::npos || sp2 == sp1 + 1)
        return false;
    std::string_view method = line.substr(0, sp1);
    std::string_view target = line.substr(sp1 + 1, sp2 - sp1 - 1);
    std::string_view version = line.substr(sp2 + 1);
    for (char c : method)
        if (!tchar(c))
            return false;
    for (char c : target)
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F)
            return false;
    if (version != "HTTP/1.1" && version != "HTTP/1.0")
        return false;
    req.method.assign(method);
    req.target.assign(target);
    req.version.assign(version);
    return true;
}

bool parseheaderline(std::string_view line, httprequest &req)
{
    size_t colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0)
        return false;
    std::string_view name = line.substr(0, colon);
    // A folded continuation line starts with a space or tab, so even if it contains a colon its
    // name fails here.
    for (char c : name)
        if (!tchar(c)) // also refuses whitespace before the colon (RFC 9112 5.1)
            return false;
    std::string_view value = trim(line.substr(colon + 1));
    for (char c : value)
        if (c == '\0' || c == '\r' || c == '\n')
            return false;
    req.headers.emplace_back(std::string(name), std::string(value));
    return true;
}

// Chunked body (RFC 9112 7.1) from in[pos..). complete: body filled, end set past the
// trailer section.
framestatus dechunk(std::string_view in, size_t pos, std::string &body, size_t &end, int &errorstatus)
{
    // For "4\r\nWiki\r\n0\r\n\r\n" from pos 0, the data is at 3, the next size line at 9 and the
    // trailer at 12, so end becomes 14.
    body.clear();
    for (;;) {
        size_t eol = in.find("\r\n", pos);
        // A size line holds at most 64 bytes, whether it has arrived whole or not (the 65th
        // byte of a line still arriving may be the CR of its CRLF); otherwise a long line
        // would be taken or refused depending on how its bytes were split.
        if (eol == std::string_view::npos)
            return in.size() - pos > 65 ? (errorstatus = 400, framestatus::error) : framestatus::needmore;
        if (eol - pos > 64)
            return errorstatus = 400, framestatus::error;
        std::string_view line = in.substr(pos, eol - pos);
        size_t semi = line.find(';'); // chunk extensions are ignored
        std::string_view hex = trim(line.substr(0, semi));
        // Eight hex digits reach at most 0xFFFFFFFF, so size cannot overflow a 32-bit size_t;
        // leading zeros count towards the eight.
        if (hex.empty() || hex.size() > 8)
            return errorstatus = 400, framestatus::error;
        size_t size = 0;
        for (char c : hex) {
            int d = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                    : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                    : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
            if (d < 0)
                return errorstatus = 400, framestatus::error;
            size = size * 16 + static_cast<size_t>(d);
        }
        pos = eol + 2;
        if (size == 0)
            break;
        // body never grows past HTTP_BODY_MAX, so the subtraction cannot wrap. Refusing here means
        // an oversized chunk is turned down before its data is awaited.
        if (size > HTTP_BODY_MAX - body.size())
            return errorstatus = 413, framestatus::error;
        if (in.size() - pos < size + 2)
            return framestatus::needmore;
        if (in.substr(pos + size, 2) != "\r\n")
            return errorstatus = 400, framestatus::error;
        body.append(in.substr(pos, size));
        pos += size + 2;
    }
    // Trailer fields until an empty line.
    for (;;) {
        size_t eol = in.find("\r\n", pos);
        if (eol == std::string_view::npos)
            return in.size() - pos > HTTP_HEAD_MAX ? (errorstatus = 431, framestatus::error) : framestatus::needmore;
        if (eol == pos) {
            end = pos + 2;
            return framestatus::complete;
        }
        pos = eol + 2;
    }
}

} // namespace

// complete means only that the head is whole; the body need not have arrived, and the body
// argument tells where it starts and how it is delimited.
framestatus framehead(std::string_view in, httprequest &req, httpbody &body)
{
    req = httprequest();
    body = httpbody();
    // RFC 9112 2.2: empty lines before the request line are ignored.
    size_t start = 0;
    while (in.substr(start, 2) == "\r\n")
        start += 2;
    // The search also works for a request without headers, since the request line's own CRLF is
    // then the first half of the match.
    size_t headend = in.find("\r\n\r\n", start);
    if (headend == std::string_view::npos) {
        if (in.size() - start > HTTP_HEAD_MAX)
            return req.errorstatus = 431, framestatus::error;
        return framestatus::needmore;
    }
    if (headend - start > HTTP_HEAD_MAX)
        return req.errorstatus = 431, framestatus::error;
    std::string_view head = in.substr(start, headend - start);
    size_t eol = head.find("\r\n");
    if (!parserequestline(head.substr(0, eol), req))
        return req.errorstatus = 400, framestatus::error;
    // eol is the CRLF before the next header line. head stops short of the final CRLF pair, so for
    // the last line next is npos and the line runs to the end of head.
    while (eol != std::string_view::npos) {
        size_t next = head.find("\r\n", eol + 2);
        std::string_view line = head.substr(eol + 2, next == std::string_view::npos ? std::string_view::npos : next - eol - 2);
        if (!parseheaderline(line, req))
            return req.errorstatus = 400, framestatus::error;
        eol = next;
    }
    // An offset into in, counting any empty lines skipped at the start.
    body.start = headend + 4;
    const std::string *te = findheader(req, "Transfer-Encoding");
    const std::string *cl = findheader(req, "Content-Length");
    if (te != nullptr) {
        // RFC 9112 6.1: both framings at once is a smuggling attempt; only chunked is known.
        if (cl != nullptr)
            return req.errorstatus = 400, framestatus::error;
        if (!iequal(*te, "chunked"))
            return req.errorstatus = 501, framestatus::error;
        body.chunked = true;
        return framestatus::complete;
    }
    if (cl != nullptr) {
        // Every Content-Length field must agree (RFC 9112 6.3); one is the usual case.
        for (const auto &h : req.headers)
            if (iequal(h.first, "Content-Length") && h.second != *cl)
                return req.errorstatus = 400, framestatus::error;
        // The fields were compared as text, so "5" beside "05" has already been refused.
        // HTTP_BODY_MAX is applied in framerequest, not here.
        if (!parsedecimal(*cl, 999999999, body.length))
            return req.errorstatus = 400, framestatus::error;
    }
    return framestatus::complete;
}

framestatus framerequest(std::string_view in, httprequest &req)
{
    httpbody framing;
    framestatus head = framehead(in, req, framing);
    if (head != framestatus::complete)
        return head;
    const size_t bodystart = framing.start;
    if (framing.chunked) {
        size_t end = 0;
        framestatus s = dechunk(in, bodystart, req.body, end, req.errorstatus);
        // consumed is set only for a complete request; the bytes of in from there on are not part
        // of it.
        if (s == framestatus::complete)
            req.consumed = end;
        return s;
    }
    const size_t length = framing.length;
    // Tested before the body is awaited, so an oversized one is refused from its header alone.
    if (length > HTTP_BODY_MAX)
        return req.errorstatus = 413, framestatus::error;
    if (in.size() - bodystart < length)
        return framestatus::needmore;
    req.body.assign(in.substr(bodystart, length));
    req.consumed = bodystart + length;
    return framestatus::complete;
}

const std::string *findheader(const httprequest &req, std::string_view name)
{
    // The first match wins; the pointer refers into req and must not outlive a change to its
    // headers.
    for (const auto &h : req.headers)
        if (iequal(h.first, name))
            return &h.second;
    return nullptr;
}
