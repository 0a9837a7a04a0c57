// The load tool of the system benchmark: the same HTTP/1.1 client drives the gateway (plain
// HTTP on 127.0.0.1:28016), stunnel in client mode (plain HTTP on its local port) and the
// gate itself (TLS 1.0 with the token's client key from files), so that the three figures
// differ only by what stands between the tool and nginx.
//
//   loadtool rate TARGET PATH CLIENTS SECONDS   keep-alive GETs from CLIENTS connections;
//                                               prints requests_per_s, latency_p50_ms,
//                                               latency_p99_ms, errors
//   loadtool bulk TARGET PATH SECONDS           GET PATH again and again on one connection
//                                               for about SECONDS (whole replies); prints
//                                               mb_per_s, bytes
//
// TARGET is HOST:PORT for plain HTTP, or tls:HOST:PORT:SNI:CERT:KEY:CA for TLS 1.0 with a
// client certificate (the CA file checks the server). The Host header is the SNI name for
// TLS and "localhost:PORT" otherwise, as a browser would send it.
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using steady = std::chrono::steady_clock;

// The TLS fields stay empty for a plain target. Each connection keeps a reference to this struct
// and not a copy, so it must outlive them; main holds the one instance for the whole run.
struct target {
    std::string host;
    int port = 0;
    bool tls = false;
    std::string sni, cert, key, ca;
    std::string hostheader;
};

// Empty fields are kept, so the result has one element more than there are separators: "a::b"
// gives "a", "" and "b", and an empty string gives one empty element. The field counts tested in
// parsetarget depend on this.
std::vector<std::string> split(const std::string &s, char sep)
{
    std::vector<std::string> out;
    size_t from = 0;
    for (;;) {
        size_t at = s.find(sep, from);
        out.push_back(s.substr(from, at == std::string::npos ? std::string::npos : at - from));
        if (at == std::string::npos)
            return out;
        from = at + 1;
    }
}

bool parsetarget(const std::string &text, target &t)
{
    std::vector<std::string> f = split(text, ':');
    if (f.size() == 2) {
        t.host = f[0];
        t.port = std::atoi(f[1].c_str());
        t.hostheader = "localhost:" + f[1];
    } else if (f.size() == 7 && f[0] == "tls") {
        t.tls = true;
        t.host = f[1];
        t.port = std::atoi(f[2].c_str());
        t.sni = f[3];
        t.cert = f[4];
        t.key = f[5];
        t.ca = f[6];
        t.hostheader = t.sni;
    } else {
        return false;
    }
    // atoi yields 0 for text that does not begin with a number, so a non-numeric port is turned
    // down here too.
    return t.port > 0 && t.port < 65536;
}

// Builds the one context that all connections share, so the key files are read once and not per
// handshake. The caller owns the result and frees it; nullptr means nothing is left to free.
SSL_CTX *makectx(const target &t)
{
    SSL_CTX *ctx = SSL_CTX_new(TLS_client_method());
    if (ctx == nullptr)
        return nullptr;
    // The gate speaks TLS 1.0 only, as the token does; OpenSSL 3 needs security level 0 for it.
    SSL_CTX_set_min_proto_version(ctx, TLS1_VERSION);
    SSL_CTX_set_max_proto_version(ctx, TLS1_VERSION);
    SSL_CTX_set_security_level(ctx, 0);
    SSL_CTX_set_cipher_list(ctx, "ALL:@SECLEVEL=0");
    // With this set, a server chain that does not lead to the CA file makes SSL_connect fail. The
    // name in the certificate is checked separately, through SSL_set1_host in open().
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
    // The certificate goes in before the key because OpenSSL compares a key with the certificate
    // already loaded, so a mismatched pair fails here and not in the handshake.
    if (SSL_CTX_load_verify_locations(ctx, t.ca.c_str(), nullptr) != 1 ||
        SSL_CTX_use_certificate_chain_file(ctx, t.cert.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(ctx, t.key.c_str(), SSL_FILETYPE_PEM) != 1) {
        ERR_print_errors_fp(stderr);
        SSL_CTX_free(ctx);
        return nullptr;
    }
    return ctx;
}

// One client connection, plain or TLS, with blocking I/O.
class connection {
public:
    connection(const target &t, SSL_CTX *ctx) : tgt(t), sslctx(ctx) {}
    ~connection() { close(); }
    connection(const connection &) = delete;
    connection &operator=(const connection &) = delete;

    // Closes first, so the same object can be opened again after a failure. A failure halfway
    // leaves fd or ssl set; the next open(), close() or the destructor releases them.
    bool open()
    {
        close();
        addrinfo hints{};
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo *res = nullptr;
        if (getaddrinfo(tgt.host.c_str(), std::to_string(tgt.port).c_str(), &hints, &res) != 0 || res == nullptr)
            return false;
        fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        bool ok = fd >= 0 && ::connect(fd, res->ai_addr, res->ai_addrlen) == 0;
        freeaddrinfo(res);
        if (!ok)
            return false;
        int one = 1;
        // Without this, Nagle's algorithm could hold back a small write until earlier data is
        // acknowledged, and that wait would be measured as latency.
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        if (!tgt.tls)
            return true;
        ssl = SSL_new(sslctx);
        if (ssl == nullptr)
            return false;
        SSL_set_fd(ssl, fd);
        // The first call sends the name in the handshake, the second makes verification compare it
        // with the server's certificate. Both must come before SSL_connect.
        SSL_set_tlsext_host_name(ssl, tgt.sni.c_str());
        SSL_set1_host(ssl, tgt.sni.c_str());
        if (SSL_connect(ssl) != 1) {
            ERR_print_errors_fp(stderr);
            return false;
        }
        return true;
    }

    // May be called repeatedly. SSL_free leaves a descriptor given through SSL_set_fd open, so it
    // is closed separately.
    void close()
    {
        if (ssl != nullptr) {
            SSL_free(ssl);
            ssl = nullptr;
        }
        if (fd >= 0) {
            ::close(fd);
            fd = -1;
        }
        // Drops unread bytes, which would otherwise be taken for the start of the next
        // connection's reply.
        have = 0;
        used = 0;
    }

    bool sendall(const std::string &s)
    {
        size_t done = 0;
        while (done < s.size()) {
            long n = ssl != nullptr ? SSL_write(ssl, s.data() + done, static_cast<int>(s.size() - done))
                                    : ::send(fd, s.data() + done, s.size() - done, MSG_NOSIGNAL);
            if (n <= 0) {
                // errno describes the result only for the plain socket call, so just that path
                // retries after a signal.
                if (ssl == nullptr && n < 0 && errno == EINTR)
                    continue;
                return false;
            }
            done += static_cast<size_t>(n);
        }
        return true;
    }

    // One whole reply with a Content-Length body; false on a failure, a reply without a
    // length, or a closed connection. keepalive tells whether the server keeps it open.
    bool readreply(size_t &bodybytes, bool &keepalive)
    {
        // The head is taken byte by byte out of buf, so whatever follows the blank line stays
        // there for the body loop. If one recv brings 300 bytes and the head is 200 long, the body
        // starts with the 100 left.
        std::string head;
        for (;;) {
            if (used == have && !fill())
                return false;
            head.push_back(buf[used++]);
            if (head.size() >= 4 && head.compare(head.size() - 4, 4, "\r\n\r\n") == 0)
                break;
            // Bounds the memory used when a peer never sends the blank line.
            if (head.size() > 16384)
                return false;
        }
        // The body of any other reply is left unread, so after false the connection cannot carry
        // another request and callers must drop it.
        if (head.compare(0, 12, "HTTP/1.1 200") != 0 && head.compare(0, 12, "HTTP/1.0 200") != 0) {
            std::fprintf(stderr, "loadtool: reply %.40s\n", head.c_str());
            return false;
        }
        std::string lower = head;
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
        size_t at = lower.find("\r\ncontent-length:");
        if (at == std::string::npos)
            return false;
        // 17 is the length of "\r\ncontent-length:". strtoull skips the space after it and stops
        // at the line end.
        unsigned long long length = std::strtoull(lower.c_str() + at + 17, nullptr, 10);
        keepalive = lower.find("\r\nconnection: close") == std::string::npos && head.compare(0, 8, "HTTP/1.0") != 0;
        bodybytes = 0;
        while (bodybytes < length) {
            if (used == have && !fill())
                return false;
            // Never takes more than this body still needs. Body bytes are counted and discarded.
            size_t take = std::min<size_t>(have - used, length - bodybytes);
            used += take;
            bodybytes += take;
        }
        return true;
    }

private:
    // Overwrites buf from the start, so it may be called only when used equals have. End of stream
    // and errors both give false.
    bool fill()
    {
        long n;
        do {
            n = ssl != nullptr ? SSL_read(ssl, buf, sizeof buf) : ::recv(fd, buf, sizeof buf, 0);
        } while (ssl == nullptr && n < 0 && errno == EINTR);
        if (n <= 0)
            return false;
        have = static_cast<size_t>(n);
        used = 0;
        return true;
    }

    const target &tgt;
    SSL_CTX *sslctx;
    int fd = -1;
    SSL *ssl = nullptr;
    char buf[65536];
    // Bytes from used up to have are received but not yet consumed; used never exceeds have.
    size_t have = 0, used = 0;
};

std::string request(const target &t, const std::string &path)
{
    return "GET " + path + " HTTP/1.1\r\nHost: " + t.hostheader +
           "\r\nUser-Agent: loadtool\r\nAccept: */*\r\nConnection: keep-alive\r\n\r\n";
}

double since(steady::time_point start)
{
    return std::chrono::duration<double>(steady::now() - start).count();
}

// Each client sends its next request only after the previous reply, so at most CLIENTS requests
// are in flight. Each thread appends to its own latency vector, which needs no lock, and they are
// merged after the joins.
int rate(const target &t, SSL_CTX *ctx, const std::string &path, int clients, double seconds)
{
    std::vector<std::vector<double>> latencies(static_cast<size_t>(clients));
    std::atomic<long> errors{0};
    std::atomic<bool> stop{false};
    const std::string req = request(t, path);
    auto client = [&](size_t id) {
        connection c(t, ctx);
        bool open = false;
        while (!stop.load()) {
            if (!open && !(open = c.open())) {
                errors++;
                // Keeps a refused connection from turning into a busy loop that floods the error
                // count.
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                continue;
            }
            // Started after open(), so connecting and the TLS handshake lower the request rate but
            // do not enter the latencies.
            auto start = steady::now();
            size_t body = 0;
            bool keep = false;
            if (!c.sendall(req) || !c.readreply(body, keep)) {
                errors++;
                c.close();
                open = false;
                continue;
            }
            latencies[id].push_back(since(start) * 1000.0);
            if (!keep) {
                c.close();
                open = false;
            }
        }
    };
    std::vector<std::thread> threads;
    auto start = steady::now();
    for (int i = 0; i < clients; ++i)
        threads.emplace_back(client, static_cast<size_t>(i));
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    stop = true;
    for (auto &th : threads)
        th.join();
    // Taken after the joins, because stop is read only between requests and those in flight still
    // finish and count.
    double elapsed = since(start);
    std::vector<double> all;
    for (auto &l : latencies)
        all.insert(all.end(), l.begin(), l.end());
    std::sort(all.begin(), all.end());
    auto pct = [&](double p) {
        // With 50 samples p99 gives index 49, the largest; with 5, p50 gives index 2, the middle
        // one. The cap keeps the index inside the vector.
        return all.empty() ? 0.0 : all[std::min(all.size() - 1, static_cast<size_t>(p * static_cast<double>(all.size())))];
    };
    std::printf("requests_per_s %.1f\nlatency_p50_ms %.3f\nlatency_p99_ms %.3f\nerrors %ld\n",
                static_cast<double>(all.size()) / elapsed, pct(0.50), pct(0.99), errors.load());
    return all.empty() ? 1 : 0;
}

// Downloads at least once, and ends at the first failure instead of counting it as rate() does.
// The time includes connecting, while the total holds body bytes only.
int bulk(const target &t, SSL_CTX *ctx, const std::string &path, double seconds)
{
    connection c(t, ctx);
    const std::string req = request(t, path);
    unsigned long long total = 0;
    auto start = steady::now();
    bool open = false;
    do {
        if (!open && !(open = c.open())) {
            std::fprintf(stderr, "loadtool: cannot connect\n");
            return 1;
        }
        size_t body = 0;
        bool keep = false;
        if (!c.sendall(req) || !c.readreply(body, keep)) {
            std::fprintf(stderr, "loadtool: the download failed after %llu bytes\n", total);
            return 1;
        }
        total += body;
        if (!keep) {
            c.close();
            open = false;
        }
    } while (since(start) < seconds);
    double elapsed = since(start);
    std::printf("mb_per_s %.3f\nbytes %llu\n", static_cast<double>(total) / elapsed / 1e6, total);
    return 0;
}

void usage()
{
    std::fprintf(stderr, "usage: loadtool rate TARGET PATH CLIENTS SECONDS\n"
                         "       loadtool bulk TARGET PATH SECONDS\n"
                         "TARGET: HOST:PORT or tls:HOST:PORT:SNI:CERT:KEY:CA\n");
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 5) {
        usage();
        return 2;
    }
    std::string mode = argv[1];
    target t;
    if (!parsetarget(argv[2], t)) {
        usage();
        return 2;
    }
    SSL_CTX *ctx = nullptr;
    if (t.tls && (ctx = makectx(t)) == nullptr)
        return 1;
    // Stays 2 on each path that ends in usage(), so wrong arguments differ from a failed run,
    // which gives 1.
    int status = 2;
    if (mode == "rate" && argc == 6) {
        int clients = std::atoi(argv[4]);
        double seconds = std::atof(argv[5]);
        if (clients >= 1 && clients <= 64 && seconds > 0)
            status = rate(t, ctx, argv[3], clients, seconds);
        else
            usage();
    } else if (mode == "bulk" && argc == 5 && std::atof(argv[4]) > 0) {
        status = bulk(t, ctx, argv[3], std::atof(argv[4]));
    } else {
        usage();
    }
    // By now rate() has joined its threads and the connections are destroyed, so nothing uses the
    // context any more.
    if (ctx != nullptr)
        SSL_CTX_free(ctx);
    return status;
}
