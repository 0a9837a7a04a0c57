// Framing of the HTTP requests that reach the token's web service in pieces split anywhere
// (RFC 9112): the head up to the empty line, then a body by Content-Length or chunked.
#pragma once

#include "softtoken/web/httplimits.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

enum class framestatus { complete, needmore, error };

struct httprequest {
    std::string method;
    std::string target;   // as sent, e.g. "/lumekolocal/ABC/"
    std::string version;  // "HTTP/1.1"
    std::vector<std::pair<std::string, std::string>> headers; // names as sent
    std::string body;     // de-chunked
    size_t consumed = 0;  // bytes of the input this request took
    int errorstatus = 0;  // with framestatus::error: 400, 411, 413, 431 or 501
};

// Frames the first request in in. complete: req filled and req.consumed set; needmore:
// nothing is decided yet; error: req.errorstatus says why (the request cannot be framed
// and the input is to be dropped).
framestatus framerequest(std::string_view in, httprequest &req);

// How the body of a framed head is delimited.
struct httpbody {
    size_t start = 0;     // offset of the body in the input
    bool chunked = false;
    size_t length = 0;    // Content-Length (0 when absent); not checked against HTTP_BODY_MAX
};

// Frames only the head of the first request in in: complete when the head is whole and
// its framing is sound (req without body, body filled); needmore and error as above. Lets
// a body too large to hold be taken as it arrives.
framestatus framehead(std::string_view in, httprequest &req, httpbody &body);

// Case-insensitive header lookup; null when absent.
const std::string *findheader(const httprequest &req, std::string_view name);
