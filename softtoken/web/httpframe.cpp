/*
 * Finds where one HTTP request ends in a buffer that may hold less or more than that. framehead
 * cuts out the head, parses its lines and works out how the body is delimited; framerequest builds
 * on it and takes the body by length or through dechunk. No state is kept between calls: after
 * needmore the caller appends bytes and passes the whole input again from the same start. What is
 * found is copied into req, so the input need not outlive the call.
 */
#include "softtoken/web/httpframe.h"

#include "common/bytecursor.h"
#include "softtoken/web/chunkdecoder.h"

#include <cctype>

namespace {

// A token character of RFC 9110 5.6.2.
bool tchar(uint8_t c)
{
    return std::isalnum(c) || std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

// A target byte: anything visible (RFC 9112 3.2 leaves the checking of its form to us).
bool targetchar(uint8_t c)
{
    return c > 0x20 && c != 0x7F;
}

bool valuechar(uint8_t c)
{
    return c != '\0' && c != '\r' && c != '\n';
}

// The cursor is a copy, so the caller's stays where it was. Empty input passes, which is why
// method, target and header names are tested for emptiness on their own, while a header value may
// be empty.
template <class P> bool all(bytecursor c, P pred)
{
    (void)c.takewhile(pred);
    return c.empty();
}

// The next line of a head (a head holds no empty line, and its last line has no CRLF).
bytecursor nextline(bytecursor &head)
{
    bytecursor line;
    if (!head.until(std::string_view("\r\n"), line) && !head.bytes(head.len, line))
        return {};
    return line;
}

std::string_view trimmed(bytecursor value)
{
    value.skipblanks();
    std::string_view v = value.text();
    while (!v.empty() && (v.back() == ' ' || v.back() == '\t'))
        v.remove_suffix(1);
    return v;
}

// The request line: method SP target SP HTTP-version (RFC 9112 3).
bool parserequestline(bytecursor line, httprequest &req)
{
    bytecursor method, target;
    // Two spaces in a row, as in "GET  / HTTP/1.1", give an empty target and are refused. After
    // both cuts line holds only the version.
    if (!line.until(' ', method) || method.empty() || !line.until(' ', target) || target.empty())
        return false;
    if (!all(method, tchar) || !all(target, targetchar))
        return false;
    if (!line.equals("HTTP/1.1") && !line.equals("HTTP/1.0"))
        return false;
    req.method.assign(method.text());
    req.target.assign(target.text());
    req.version.assign(line.text());
    return true;
}

bool parseheaderline(bytecursor line, httprequest &req)
{
    bytecursor name;
    // tchar also refuses whitespace before the colon (RFC 9112 5.1).
    if (!line.until(':', name) || name.empty() || !all(name, tchar))
        return false;
    const std::string_view value = trimmed(line);
    if (!all(bytecursor(value), valuechar))
        return false;
    req.headers.emplace_back(std::string(name.text()), std::string(value));
    return true;
}

// A Content-Length value: 1 to 9 digits, nothing else.
bool parselength(std::string_view text, size_t &length)
{
    bytecursor c(text);
    uint64_t value = 0;
    // Nine digits stay below 2^32, so the cast keeps the value even with a 32-bit size_t.
    if (c.len > 9 || !c.decimal(value) || !c.empty())
        return false;
    length = static_cast<size_t>(value);
    return true;
}

// Chunked body from in[pos..). complete: body filled, end set past the trailer section.
framestatus dechunk(std::string_view in, size_t pos, std::string &body, size_t &end, int &errorstatus)
{
    body.clear();
    chunkdecoder decoder;
    decoder.begin(HTTP_BODY_MAX);
    bytecursor rest(in.substr(pos));
    for (;;) {
        bytecursor piece;
        switch (decoder.next(rest, piece, errorstatus)) {
        case chunkstep::data:
            body.append(piece.text());
            break;
        case chunkstep::needmore:
            return framestatus::needmore;
        case chunkstep::complete:
            // Measured from the start of in, not from pos, so it can serve as req.consumed
            // directly.
            end = rest.offset(in.data());
            return framestatus::complete;
        case chunkstep::error:
            return framestatus::error;
        }
    }
}

bool samename(std::string_view a, std::string_view b)
{
    return bytecursor(a).equalsnocase(b);
}

} // namespace

framestatus framehead(std::string_view in, httprequest &req, httpbody &body)
{
    req = httprequest();
    body = httpbody();
    bytecursor rest(in);
    // RFC 9112 2.2: empty lines before the request line are ignored.
    while (rest.literal("\r\n")) {
    }
    bytecursor head;
    if (!rest.until(std::string_view("\r\n\r\n"), head)) {
        // Without this bound an unfinished head would go on answering needmore however long it
        // grew.
        if (rest.len > HTTP_HEAD_MAX)
            return req.errorstatus = 431, framestatus::error;
        return framestatus::needmore;
    }
    if (head.len > HTTP_HEAD_MAX)
        return req.errorstatus = 431, framestatus::error;
    if (!parserequestline(nextline(head), req))
        return req.errorstatus = 400, framestatus::error;
    while (!head.empty())
        if (!parseheaderline(nextline(head), req))
            return req.errorstatus = 400, framestatus::error;
    body.start = rest.offset(in.data());
    const std::string *te = findheader(req, "Transfer-Encoding");
    const std::string *cl = findheader(req, "Content-Length");
    if (te != nullptr) {
        // RFC 9112 6.1: both framings at once is a smuggling attempt; only chunked is known.
        if (cl != nullptr)
            return req.errorstatus = 400, framestatus::error;
        if (!samename(*te, "chunked"))
            return req.errorstatus = 501, framestatus::error;
        body.chunked = true;
        return framestatus::complete;
    }
    // The values are compared as text, so "5" next to "05" is refused though the numbers are
    // equal.
    if (cl != nullptr) {
        // Every Content-Length field must agree (RFC 9112 6.3); one is the usual case.
        for (const auto &h : req.headers)
            if (samename(h.first, "Content-Length") && h.second != *cl)
                return req.errorstatus = 400, framestatus::error;
        if (!parselength(*cl, body.length))
            return req.errorstatus = 400, framestatus::error;
    }
    // With neither header the body keeps its length of 0, and the request ends with its head.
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
        if (s == framestatus::complete)
            req.consumed = end;
        return s;
    }
    const size_t length = framing.length;
    // Judged before the body is awaited: a Content-Length of 70000 gets 413 as soon as the head is
    // whole.
    if (length > HTTP_BODY_MAX)
        return req.errorstatus = 413, framestatus::error;
    // bodystart never exceeds in.size(), so the subtraction cannot wrap. With 115 bytes in, a body
    // starting at 100 and a length of 20, only 15 are there and more is needed.
    if (in.size() - bodystart < length)
        return framestatus::needmore;
    req.body.assign(in.substr(bodystart, length));
    // Counted from the start of in, so empty lines skipped before the request line are included.
    req.consumed = bodystart + length;
    return framestatus::complete;
}

const std::string *findheader(const httprequest &req, std::string_view name)
{
    for (const auto &h : req.headers)
        if (samename(h.first, name))
            return &h.second;
    return nullptr;
}
