// The one HTTP/1.x message-head reader of the gateway. Browser connections frame requests
// and responses with it, and the local channel decides with it when a buffered request may
// go to the token, so both agree on where a message ends.
//
// Everything works on bytes at the front of a caller's buffer ({data, len}); nothing is
// allocated, nothing is written, and no read goes past len (embedded zero bytes are data,
// not terminators). Results are three-way: HTTP_DONE (framed), HTTP_MORE (need more bytes),
// HTTP_ERROR (the message cannot be framed; the connection must close).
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

// Transfer modes of the body after the head.
enum class transfermode {
    COUNTED,       // a known count of bytes (0 for no body)
    CHUNK_SIZE,    // next comes a chunk-size line
    CHUNK_TRAILER, // the zero-size chunk has passed; next comes the trailer
    UNTIL_CLOSE,   // everything until the sender ends the connection
};

enum { HTTP_ERROR = -1, HTTP_MORE = 0, HTTP_DONE = 1 };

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
    std::size_t targetpos = 0; // requests: the request target within the first line
    std::size_t targetlen = 0;
    int error = 0;            // after HTTP_ERROR on a request: the status to answer (400)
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
// HTTP_DONE sets headlen (through the blank line); HTTP_MORE while no blank line has come;
// HTTP_ERROR at the first LF that no CR precedes. A request with bare LF line ends is
// refused at once: it would otherwise wait for a CRLF CRLF that never comes, and RFC 9112
// section 2.2's leniency would let client and gateway disagree on where lines end.
int findrequestend(const char *data, std::size_t len, std::size_t &scanned, std::size_t &headlen);

// The request head data[0, headlen), whose end findheadend found. HTTP_DONE or HTTP_ERROR
// as readrequesthead; the end is not searched for again.
int parserequesthead(const char *data, std::size_t headlen, httphead &head);

// The response head data[0, headlen), whose end findheadend found; as readresponsehead.
int parseresponsehead(const char *data, std::size_t headlen, bool headrequest, httphead &head);

// Reads the request head at the front of data. HTTP_DONE fills head; HTTP_MORE when the
// blank line has not arrived (the caller decides when its buffer is too full to wait);
// HTTP_ERROR when the request line or a field is malformed, the target is not origin-form
// ("*" for OPTIONS), or the framing is ambiguous (head.error is then 400).
int readrequesthead(const char *data, std::size_t len, httphead &head);

// Reads the response head at the front of data; headrequest tells whether it answers a
// HEAD request. Results as readrequesthead; an interim 1xx reply is DONE with no body and
// its status set, so the caller passes it on and reads the final reply after it.
int readresponsehead(const char *data, std::size_t len, bool headrequest, httphead &head);

// One field line of a head.
struct httpfield {
    std::size_t linepos;  // first byte of the field name
    std::size_t valuepos; // first byte of the value (blanks after the colon skipped)
    std::size_t valueend; // end of the value (trailing blanks dropped)
    std::size_t lineend;  // the CR of the line's CRLF
};

// Finds the next field named name (any letter case) in the head data[0, headlen), starting
// with the line that begins at or after from (0: the first field after the start line).
// On success fills field and returns true; from is unchanged (continue with
// field.lineend + 2). headlen must be one that findheadend or a read*head returned.
bool findfield(const char *data, std::size_t headlen, std::string_view name, std::size_t from,
               httpfield &field);

// RFC 9110 section 5.6.2 token characters, the only ones a field name may hold.
bool httptokenchar(char c);

// Case-insensitive comparison of ASCII text.
bool equalnocase(std::string_view a, std::string_view b);

// Chunk bookkeeping at a piece boundary: data starts with a chunk-size line (mode
// transfermode::CHUNK_SIZE) or the trailer (transfermode::CHUNK_TRAILER). HTTP_DONE sets piece to the length of
// the next piece to pass on whole - a size line with its chunk data and closing CRLF (the
// data need not have arrived), the zero-size line, or the trailer through its empty line -
// and advances mode (transfermode::CHUNK_TRAILER after the zero-size line, transfermode::COUNTED after the
// trailer). HTTP_MORE: the line has not arrived yet. HTTP_ERROR: a size line that does not
// begin with a hexadecimal digit or holds anything but a size and extensions, a size above
// HTTP_LENGTH_MAX, or a line or trailer longer than its bound.
int nextchunkpiece(const char *data, std::size_t len, transfermode &mode, uint64_t &piece);

// Framing of a whole request held at the front of data (head and body). HTTP_DONE sets
// total to the request's length in bytes (anything after it is the next request); HTTP_MORE
// while head or body are incomplete (head is filled as soon as the head is complete, so a
// caller can see a declared length early); HTTP_ERROR as readrequesthead and
// nextchunkpiece.
int framerequest(const char *data, std::size_t len, httphead &head, uint64_t &total);
