// The token web API's wire format as the installer speaks it: one POST per connection,
// replies read to the peer's close and searched as text for name="value" fields.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

class LumekoTlsTransport;

// "POST /lumekolocal/<sid>/ HTTP/1.1", the two headers, an empty line and the body.
std::string buildrequest(std::string_view sid, std::string_view body);

// The token's whole reply is at most about 16 KiB; a peer that sends more than this is not
// the token, and is cut off rather than allowed to fill the installer's memory.
inline constexpr size_t REPLY_MAX = 1 << 20;

// Sends request over transport and reads the reply until the peer closes. A socket error
// throws LumekoTlsFailure: prefix, "Ошибка при отправке данных (" or "Ошибка при приеме
// данных (", the system's error number in decimal, ")"; a reply longer than REPLY_MAX is
// a receive failure with the system's number for a message too long.
std::string exchange(LumekoTlsTransport &transport, const std::string &request, std::string_view prefix);

// The text after the first start marker up to the first end marker after it. An empty
// start marker is found at the first byte.
bool ExtractBetween(std::string_view text, std::string_view start, std::string_view end, std::string &value);

// The value of the first name="..." field of the reply whose name is whole: a field named
// "data" is not found inside "rawdata=".
bool replyfield(std::string_view reply, std::string_view name, std::string &value);

// The retcode field read as atoi reads it, or -1 when the reply has none.
int returncode(std::string_view reply);
