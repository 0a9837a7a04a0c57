#include "framingtoken.h"

#include "common/netio.h"
#include "common/tokenproto.h"
#include "loopfixture.h"
#include "testnet.h"

#include <algorithm>
#include <cstring>

uint8_t framingtoken::exchange(uint8_t ins, uint8_t *reply, uint16_t &replylen, const uint8_t *data,
                               uint16_t datalen)
{
    std::lock_guard<std::mutex> hold(lock);
    std::string d(reinterpret_cast<const char *>(data), datalen > 0 ? datalen - 1u : 0u);
    const int id = datalen > 0 ? data[datalen - 1] & 3 : 0;
    std::string out;
    uint8_t r = 0;
    switch (ins) {
    case INS_TLS_OPEN:
        said[id] = false;
        break;
    case INS_TLS_HANDSHAKE:
        if (d.empty() && !said[id]) {
            said[id] = true;
            out = tlsrecord(22, "HELLO");
        }
        r = d.size() > 5 && d.substr(5) == "FIN" ? 0 : 4;
        break;
    case INS_TLS_ENCRYPT:
        ++encrypts;
        if (int once = encryptonce.exchange(-1); once >= 0)
            r = static_cast<uint8_t>(once);
        else
            r = static_cast<uint8_t>(encryptresult.load());
        if (r == 0)
            out = tlsrecord(23, d.substr(5));
        break;
    case INS_TLS_DECRYPT:
        out = d.substr(5);
        break;
    case INS_LOCAL_HTTP:
        r = local ? local(d, out) : 255;
        break;
    case INS_TLS_CLOSE:
        break;
    default:
        return 255; // no settings block: the loaders keep what they have
    }
    replylen = static_cast<uint16_t>(std::min<size_t>(out.size(), replylen));
    if (replylen > 0)
        std::memcpy(reply, out.data(), replylen);
    return r;
}

std::string tlsrecord(int type, const std::string &body)
{
    std::string r{static_cast<char>(type), '\x03', '\x01', static_cast<char>(body.size() >> 8),
                  static_cast<char>(body.size() & 0xFF)};
    return r + body;
}

std::string readrecord(int fd)
{
    std::string head = readn(fd, 5);
    if (head.size() != 5)
        return {};
    std::size_t n = static_cast<unsigned char>(head[3]) << 8 | static_cast<unsigned char>(head[4]);
    return readn(fd, n);
}

int listenloopback(uint16_t &port)
{
    return testnet::listenloopback(port);
}
