// Measures the token link and the gateway's local channel in front of it.
//
//   linkbench link SECONDS [PATH]    raw link through pcscd: INS_PING exchanges per second,
//                                    MB/s of 16 KiB INS_LOCAL_HTTP request pieces, and
//                                    (with PATH) GET PATH asked straight over the link
//   linkbench page PATH SECONDS      through the gateway on 127.0.0.1:28016: GET PATH, one
//                                    connection per request as the local channel wants;
//                                    pages per second and reply MB/s
//   linkbench upload PATH BYTES SECONDS
//                                    through the gateway: POSTs of a BYTES random body to
//                                    the token's streamed upload path, one after another,
//                                    each checked by the length and SHA-256 the token
//                                    reports; MB/s of request bytes
//
// Each prints "name value" lines that bench/tokenlink/run.sh turns into ratios.
#include "common/netio.h"
#include "common/tokenproto.h"
#include "gateway/token/localstream.h"
#include "gateway/token/tokendevice.h"

#include <openssl/evp.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using steady = std::chrono::steady_clock;

double since(steady::time_point start)
{
    return std::chrono::duration<double>(steady::now() - start).count();
}

int linkrates(double seconds, const char *page)
{
    tokendevice device;
    if (device.connecttoken() == 0) {
        std::fprintf(stderr, "linkbench: no token\n");
        return 1;
    }
    long pings = 0;
    auto start = steady::now();
    while (since(start) < seconds) {
        uint16_t none = 0;
        if (device.exchange(INS_PING, nullptr, none, nullptr, 0) != 0) {
            std::fprintf(stderr, "linkbench: INS_PING failed\n");
            return 1;
        }
        ++pings;
    }
    std::printf("link_ping_per_s %.1f\n", pings / since(start));

    // A POST of three whole pieces (within the software token's body limit); the token
    // wants more after the first two (result 0) and answers with the third, so every
    // exchange carries a full 16 KiB command.
    const int pieces = 3;
    std::vector<uint8_t> piece(LOCAL_PIECE + 1, 'b');
    uint8_t reply[TOKEN_REPLY_MAX];
    long bytes = 0;
    long exchanges = 0;
    start = steady::now();
    while (since(start) < seconds) {
        auto makehead = [](long body) {
            return "POST /lumekolocal/bench HTTP/1.1\r\nContent-Type: application/octet-stream\r\n"
                   "Content-Length: " + std::to_string(body) + "\r\n\r\n";
        };
        // The head rides in the first piece and the body fills the rest of all the pieces
        // (the length's digit count is the same for both guesses).
        const long total = static_cast<long>(pieces) * LOCAL_PIECE;
        const long body = total - static_cast<long>(makehead(total).size());
        const std::string fixed = makehead(body);
        long left = body + static_cast<long>(fixed.size());
        bool first = true;
        while (left > 0) {
            const int n = static_cast<int>(left < LOCAL_PIECE ? left : LOCAL_PIECE);
            if (first) {
                std::memset(piece.data(), 'b', LOCAL_PIECE);
                std::memcpy(piece.data(), fixed.data(), fixed.size());
                first = false;
            } else {
                std::memset(piece.data(), 'b', fixed.size());
            }
            piece[static_cast<size_t>(n)] = 0; // channel id
            uint16_t replylen = sizeof reply;
            const uint8_t r = device.exchange(INS_LOCAL_HTTP, reply, replylen, piece.data(), static_cast<uint16_t>(n + 1));
            if (r == TOKEN_TRANSPORT_FAILURE) {
                std::fprintf(stderr, "linkbench: INS_LOCAL_HTTP failed\n");
                return 1;
            }
            bytes += n;
            ++exchanges;
            left -= n;
            if ((r & 0x3F) != 0 && left > 0) {
                std::fprintf(stderr, "linkbench: the token ended the request early (result %u)\n", r);
                return 1;
            }
        }
    }
    double t = since(start);
    std::printf("link_piece_per_s %.1f\n", exchanges / t);
    std::printf("link_piece_bytes %d\n", LOCAL_PIECE);
    std::printf("link_piece_mb_s %.3f\n", bytes / t / 1e6);

    // The page the gateway benchmark fetches, asked for straight over the link: the same
    // request bytes in one INS_LOCAL_HTTP exchange, the same reply back.
    if (page != nullptr) {
        std::string request = std::string("GET ") + page + " HTTP/1.1\r\nHost: 127.0.0.1:28016\r\n\r\n";
        request.push_back('\0'); // channel id
        long pages = 0;
        start = steady::now();
        while (since(start) < seconds) {
            uint16_t replylen = sizeof reply;
            const uint8_t r = device.exchange(INS_LOCAL_HTTP, reply, replylen,
                                              reinterpret_cast<const uint8_t *>(request.data()),
                                              static_cast<uint16_t>(request.size()));
            if ((r & 0x3F) != 1) {
                std::fprintf(stderr, "linkbench: the page over the link answered %u\n", r);
                return 1;
            }
            ++pages;
        }
        std::printf("link_page_per_s %.1f\n", pages / since(start));
    }
    device.disconnect();
    return 0;
}

// One request on its own connection; the whole reply up to the close. Returns reply bytes
// or -1.
long roundtrip(const std::string &request, std::string &reply)
{
    int fd = netio::connectblocking(netio::loopback(), 28016);
    if (fd < 0)
        return -1;
    if (!netio::sendall(fd, request.data(), request.size())) {
        netio::closefd(fd);
        return -1;
    }
    reply.clear();
    char buf[65536];
    for (;;) {
        const ssize_t n = netio::recvsome(fd, buf, sizeof buf);
        if (n <= 0)
            break;
        reply.append(buf, static_cast<size_t>(n));
    }
    netio::closefd(fd);
    return static_cast<long>(reply.size());
}

int pagerate(const char *path, double seconds)
{
    const std::string request = std::string("GET ") + path + " HTTP/1.1\r\nHost: 127.0.0.1:28016\r\n\r\n";
    std::string reply;
    long pages = 0;
    long bytes = 0;
    auto start = steady::now();
    while (since(start) < seconds) {
        const long n = roundtrip(request, reply);
        if (n <= 0 || reply.compare(0, 12, "HTTP/1.1 200") != 0) {
            std::fprintf(stderr, "linkbench: GET %s failed: %.60s\n", path, reply.c_str());
            return 1;
        }
        bytes += n;
        ++pages;
    }
    const double t = since(start);
    std::printf("gateway_page_bytes %ld\n", bytes / pages);
    std::printf("gateway_page_per_s %.1f\n", pages / t);
    std::printf("gateway_page_mb_s %.3f\n", bytes / t / 1e6);
    return 0;
}

// The value of name="value" in a token API reply, or empty.
std::string apifield(const std::string &reply, const std::string &name)
{
    const std::string key = "\n" + name + "=\"";
    const size_t at = reply.find(key);
    if (at == std::string::npos)
        return {};
    const size_t start = at + key.size();
    const size_t end = reply.find('"', start);
    return end == std::string::npos ? std::string() : reply.substr(start, end - start);
}

std::string sha256hex(const std::string &s)
{
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (EVP_Digest(s.data(), s.size(), md, &len, EVP_sha256(), nullptr) != 1)
        return {};
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < len; ++i) {
        out.push_back(digits[md[i] >> 4]);
        out.push_back(digits[md[i] & 15]);
    }
    return out;
}

// POSTs of a BYTES random body to the token's streamed upload path, one after another.
// Every reply must report the body's length and digest, so a refused or damaged upload
// cannot pass for a fast one.
int upload(const char *path, long size, double seconds)
{
    std::string body(static_cast<size_t>(size), '\0');
    unsigned seed = 12345;
    for (char &c : body) {
        seed = seed * 1103515245u + 12345u;
        c = static_cast<char>(seed >> 16);
    }
    const std::string digest = sha256hex(body);
    std::string request = std::string("POST ") + path +
                          " HTTP/1.1\r\nHost: 127.0.0.1:28016\r\nContent-Type: application/octet-stream\r\n"
                          "Content-Length: " +
                          std::to_string(size) + "\r\n\r\n";
    request += body;
    std::string reply;
    long uploads = 0;
    auto start = steady::now();
    while (since(start) < seconds) {
        if (roundtrip(request, reply) <= 0 || reply.compare(0, 12, "HTTP/1.1 200") != 0 ||
            apifield(reply, "length") != std::to_string(size) || apifield(reply, "sha256") != digest) {
            std::fprintf(stderr, "linkbench: upload to %s failed: %.200s\n", path, reply.c_str());
            return 1;
        }
        ++uploads;
    }
    const double t = since(start);
    std::printf("gateway_upload_bytes %zu\n", request.size());
    std::printf("gateway_upload_per_s %.2f\n", uploads / t);
    std::printf("gateway_upload_mb_s %.3f\n", static_cast<double>(request.size()) * uploads / t / 1e6);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc >= 3 && std::strcmp(argv[1], "link") == 0)
        return linkrates(std::atof(argv[2]), argc >= 4 ? argv[3] : nullptr);
    if (argc >= 4 && std::strcmp(argv[1], "page") == 0)
        return pagerate(argv[2], std::atof(argv[3]));
    if (argc >= 5 && std::strcmp(argv[1], "upload") == 0)
        return upload(argv[2], std::atol(argv[3]), std::atof(argv[4]));
    std::fprintf(stderr, "usage: linkbench link SECONDS [PATH] | page PATH SECONDS | upload PATH BYTES SECONDS\n");
    return 2;
}
