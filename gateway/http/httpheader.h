// The one HTTP/1.x message-head reader of the gateway. Browser connections frame requests
// and responses with it, and the local channel decides with it when a buffered request may
// go to the token, so both agree on where a message ends.
//
// Everything works on bytes at the front of a caller's buffer ({data, len}); nothing is
// allocated, nothing is written, and no read goes past len (embedded zero bytes are data,
// not terminators). Results are three-way: httpresult::DONE (framed), httpresult::MORE (need
// more bytes), httpresult::MALFORMED (the message cannot be framed; the connection must close).
// A head is read once, on the bounded cursor, into a table of its fields (httpfields) that
// everything after the framing reads instead of walking the field lines again.
//
// Rules (RFC 9110, RFC 9112):
// - field names, and the coding "chunked", compare without regard to letter case;
// - Content-Length is all digits after the colon and optional blanks, up to 2^60; several
//   Content-Length fields must agree;
// - Transfer-Encoding ending in "chunked" frames the body by chunks and wins over
//   Content-Length in a response (RFC 9112 section 6.3); a request carrying both, or a
//   Transfer-Encoding whose last coding is not chunked, is refused (request smuggling);
// - a response that is 1xx, 204, 304 or the reply to HEAD has no body whatever its fields
//   say; a response with neither field is delimited by the end of the connection.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/textchars.h"

// Transfer modes of the body after the head.
enum class transfermode {
    COUNTED,       // a known count of bytes (0 for no body)
    CHUNK_SIZE,    // next comes a chunk-size line
    CHUNK_TRAILER, // the zero-size chunk has passed; next comes the trailer
    UNTIL_CLOSE,   // everything until the sender ends the connection
};

enum class httpresult { MALFORMED = -1, MORE = 0, DONE = 1 };

// Fields of one head the table holds. A head with more is refused like a head too large for
// the slot's buffer (431 for a request, 502 for a response), so a table can never be
// silently cut short. A browser's request carries a couple of dozen fields at the most and
// the gate applications' responses not many more; the largest head any of our tests builds
// has 200 (the rewriting's buffer bound). 256 keeps all of those with room to spare and costs
// a slot 8 KB beside its 80 KB of buffers; past it a head is flooding, not carrying data.
inline constexpr std::size_t HTTP_FIELDS_MAX = 256;

// One field line of a head, as views into the caller's buffer: the name as sent, the value
// without the blanks around it.
struct httpfield {
    std::string_view name;
    std::string_view value;
};

// The fields of one head in the order sent. Views point into the buffer the head was read
// from; they stay valid while that buffer is not edited, or is edited only through a
// headedit that carries this table (it moves the views with the bytes).
struct httpfields {
    httpfield at[HTTP_FIELDS_MAX];
    std::size_t count = 0;

    // Index of the first field named name (any letter case) at or after from, or count.
    std::size_t find(std::string_view name, std::size_t from = 0) const;
    // Whether a field of the name occurs.
    bool has(std::string_view name) const { return find(name) < count; }
    // The bytes [pos, pos + oldlen) of the buffer, which starts at base, became newlen bytes
    // and everything after them moved: views after the edit move along, views that
    // overlapped it now span the edited bytes (a removed line leaves an empty name, which no
    // search finds).
    void moved(const char *base, std::size_t pos, std::size_t oldlen, std::size_t newlen);
};

// Longest chunk-size line (extensions included) and longest trailer that are waited for;
// beyond them the message is an error rather than a buffer that fills and stalls.
inline constexpr std::size_t HTTP_CHUNK_LINE_MAX = 1024;
inline constexpr std::size_t HTTP_TRAILER_MAX = 8192;
// Largest Content-Length or chunk size carried (counts stay far from 64-bit overflow).
inline constexpr uint64_t HTTP_LENGTH_MAX = uint64_t(1) << 60;

// What the head of a message says about framing.
struct httphead {
    std::size_t headlen = 0;  // bytes from the front through the blank line (CRLF CRLF)
    transfermode mode = transfermode::COUNTED;    // how the body is delimited
    uint64_t bodylength = 0;  // transfermode::COUNTED: body bytes after the head (0: no body)
    int status = 0;           // responses: the status code; requests: 0
    bool headmethod = false;  // requests: the method is HEAD
    std::size_t methodlen = 0; // requests: the method, at the front of the first line
    std::size_t targetpos = 0; // requests: the request target within the first line
    std::size_t targetlen = 0;
    int error = 0;            // after MALFORMED on a request: the status to answer (400; 431 for
                              // more than HTTP_FIELDS_MAX fields)
    // Responses: the server closes its connection after this one (RFC 9112 section 9.3: the
    // "close" option, or HTTP/1.0 without "keep-alive").
    bool serverends = false;
};

// Offset just past the first CRLF CRLF in data[0, len), or 0 when there is none.
std::size_t findheadend(const char *data, std::size_t len);

// The same search carried over receives, so a head that arrives in many pieces is not
// searched from byte 0 each time: data[0, scanned) has been searched already (0 for a new
// head). When no end is found yet, scanned moves to where the next search resumes; after a
// head is found, or the bytes at the front are dropped, the caller sets it back to 0.
std::size_t findheadend(const char *data, std::size_t len, std::size_t &scanned);

// The search for the end of a request head, carried over receives like findheadend.
// DONE sets headlen (through the blank line); MORE while no blank line has come;
// MALFORMED at the first LF that no CR precedes. A request with bare LF line ends is
// refused at once: it would otherwise wait for a CRLF CRLF that never comes, and RFC 9112
// section 2.2's leniency would let client and gateway disagree on where lines end.
httpresult findrequestend(const char *data, std::size_t len, std::size_t &scanned, std::size_t &headlen);

// The request head data[0, headlen), whose end findheadend found. DONE or MALFORMED
// as readrequesthead; the end is not searched for again. With fields, the head's fields are
// tabulated there in the same pass (the table is meaningful only after DONE).
httpresult parserequesthead(const char *data, std::size_t headlen, httphead &head, httpfields *fields = nullptr);

// The response head data[0, headlen), whose end findheadend found; as readresponsehead.
httpresult parseresponsehead(const char *data, std::size_t headlen, bool headrequest, httphead &head,
                             httpfields *fields = nullptr);

// Reads the request head at the front of data. DONE fills head; MORE when the
// blank line has not arrived (the caller decides when its buffer is too full to wait);
// MALFORMED when the request line or a field is malformed, the target is not origin-form
// ("*" for OPTIONS), or the framing is ambiguous (head.error is then 400).
httpresult readrequesthead(const char *data, std::size_t len, httphead &head, httpfields *fields = nullptr);

// Reads the response head at the front of data; headrequest tells whether it answers a
// HEAD request. Results as readrequesthead; an interim 1xx reply is DONE with no body and
// its status set, so the caller passes it on and reads the final reply after it.
httpresult readresponsehead(const char *data, std::size_t len, bool headrequest, httphead &head,
                            httpfields *fields = nullptr);

// Chunk bookkeeping at a piece boundary: data starts with a chunk-size line (mode
// transfermode::CHUNK_SIZE) or the trailer (transfermode::CHUNK_TRAILER). DONE sets piece to the length of
// the next piece to pass on whole - a size line with its chunk data and closing CRLF (the
// data need not have arrived), the zero-size line, or the trailer through its empty line -
// and advances mode (transfermode::CHUNK_TRAILER after the zero-size line, transfermode::COUNTED after the
// trailer). MORE: the line has not arrived yet. MALFORMED: a size line that does not
// begin with a hexadecimal digit or holds anything but a size and extensions, a size above
// HTTP_LENGTH_MAX, or a line or trailer longer than its bound.
httpresult nextchunkpiece(const char *data, std::size_t len, transfermode &mode, uint64_t &piece);

// Framing of a whole request held at the front of data (head and body). DONE sets
// total to the request's length in bytes (anything after it is the next request); MORE
// while head or body are incomplete (head is filled as soon as the head is complete, so a
// caller can see a declared length early); MALFORMED as readrequesthead and
// nextchunkpiece.
httpresult framerequest(const char *data, std::size_t len, httphead &head, uint64_t &total);
