#include "installer/api/framing.h"

#include "common/codepage.h"
#include "installer/api/lumekotlsfailure.h"
#include "installer/api/lumekotlstransport.h"

#include <cerrno>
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
        int error = errno;
        throw LumekoTlsFailure(std::string(prefix) + std::string(cp1251::lit<"Ошибка при отправке данных (">.view()) +
                               std::to_string(error) + ")");
    }
    std::string reply, chunk;
    for (;;) {
        ssize_t n = transport.Receive(chunk);
        if (n == 0)
            return reply;
        if (n > 0 && reply.size() + chunk.size() > REPLY_MAX) {
            n = -1;
            errno = EMSGSIZE;
        }
        if (n < 0) {
            int error = errno;
            throw LumekoTlsFailure(std::string(prefix) + std::string(cp1251::lit<"Ошибка при приеме данных (">.view()) +
                                   std::to_string(error) + ")");
        }
        reply += chunk;
    }
}

bool ExtractBetween(std::string_view text, std::string_view start, std::string_view end, std::string &value)
{
    size_t from = text.find(start);
    if (from == std::string_view::npos)
        return false;
    from += start.size();
    size_t to = text.find(end, from);
    if (to == std::string_view::npos)
        return false;
    value.assign(text.substr(from, to - from));
    return true;
}

bool replyfield(std::string_view reply, std::string_view name, std::string &value)
{
    std::string start(name);
    start += "=\"";
    return ExtractBetween(reply, start, "\"", value);
}

int returncode(std::string_view reply)
{
    std::string value;
    if (!replyfield(reply, "retcode", value))
        return -1;
    // atoi's reading, without its undefined overflow: digits past the int range saturate.
    size_t i = 0;
    while (i < value.size() && (value[i] == ' ' || (value[i] >= '\t' && value[i] <= '\r')))
        ++i;
    bool negative = false;
    if (i < value.size() && (value[i] == '+' || value[i] == '-'))
        negative = value[i++] == '-';
    long long n = 0;
    for (; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i) {
        n = n * 10 + (value[i] - '0');
        if (n > static_cast<long long>(INT_MAX) + 1)
            n = static_cast<long long>(INT_MAX) + 1;
    }
    if (negative)
        n = -n;
    if (n > INT_MAX)
        n = INT_MAX;
    return static_cast<int>(n);
}
