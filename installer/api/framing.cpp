#include "installer/api/framing.h"

#include "common/bytecursor.h"
#include "common/codepage.h"
#include "installer/api/lumekotlsfailure.h"
#include "installer/api/lumekotlstransport.h"

#include <climits>

std::string buildrequest(std::string_view sid, std::string_view body)
{
    std::string request;
    request.reserve(128 + sid.size() + body.size());
    request += "POST /lumekolocal/";
    request += sid;
    request += "/ HTTP/1.1\r\n";
    request += "Content-Type: text/html; charset=windows-1251\r\n";
    request += "Content-Length: ";
    request += std::to_string(body.size());
    request += "\r\n\r\n";
    request += body;
    return request;
}

std::string exchange(LumekoTlsTransport &transport, const std::string &request, std::string_view prefix)
{
    if (transport.Send(request) < 0) {
        int error = netio::lastcode();
        throw LumekoTlsFailure(std::string(prefix) + std::string(cp1251::lit<"Ошибка при отправке данных (">.view()) +
                               std::to_string(error) + ")");
    }
    std::string reply, chunk;
    for (;;) {
        netio::iosize n = transport.Receive(chunk);
        if (n == 0)
            return reply;
        int error = n < 0 ? netio::lastcode() : 0;
        if (n > 0 && reply.size() + chunk.size() > REPLY_MAX) {
            n = -1;
            error = netio::codeof(netio::neterror::MESSAGESIZE);
        }
        if (n < 0) {
            throw LumekoTlsFailure(std::string(prefix) + std::string(cp1251::lit<"Ошибка при приеме данных (">.view()) +
                                   std::to_string(error) + ")");
        }
        reply += chunk;
    }
}

namespace {

// Characters an attribute name can hold: a field name found right after one of them is only
// the tail of a longer name ("data" inside "rawdata").
bool attributenamechar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
           c == '.' || c == ':';
}

bool atoispace(uint8_t c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

} // namespace

bool ExtractBetween(std::string_view text, std::string_view start, std::string_view end, std::string &value)
{
    bytecursor rest(text);
    bytecursor skipped, found;
    if (!rest.until(start, skipped) || !rest.until(end, found))
        return false;
    value.assign(found.text());
    return true;
}

bool replyfield(std::string_view reply, std::string_view name, std::string &value)
{
    std::string start(name);
    start += "=\"";
    const bytecursor whole(reply);
    size_t at = whole.find(start);
    while (at != bytecursor::npos && at > 0 && attributenamechar(reply[at - 1]))
        at = whole.find(start, at + 1);
    if (at == bytecursor::npos)
        return false;
    bytecursor rest(reply.substr(at + start.size()));
    bytecursor found;
    if (!rest.until('"', found))
        return false;
    value.assign(found.text());
    return true;
}

int returncode(std::string_view reply)
{
    std::string value;
    if (!replyfield(reply, "retcode", value))
        return -1;
    // atoi's reading, without its undefined overflow: digits past the int range saturate.
    constexpr uint64_t LIMIT = static_cast<uint64_t>(INT_MAX) + 1;
    bytecursor text{std::string_view(value)};
    (void)text.takewhile(atoispace);
    const bool negative = text.literal("-");
    if (!negative)
        (void)text.literal("+");
    uint64_t n = 0;
    if (!text.decimal(n, LIMIT) && !text.takewhile(decimaldigit).empty())
        n = LIMIT;
    const long long signedn = negative ? -static_cast<long long>(n) : static_cast<long long>(n);
    return signedn > INT_MAX ? INT_MAX : static_cast<int>(signedn);
}
