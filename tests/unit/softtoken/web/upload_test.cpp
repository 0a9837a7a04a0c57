// The streamed upload of the token's web service: bodies far above the 64 KiB request
// limit taken piece by piece and answered with their length and SHA-256.
#include "tests/unit/softtoken/tokenfixture.h"

#include "softtoken/web/bodystream.h"

#include <openssl/evp.h>

#include <vector>

namespace {

std::string sha256hex(const std::string &s)
{
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EXPECT_EQ(EVP_Digest(s.data(), s.size(), md, &len, EVP_sha256(), nullptr), 1);
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < len; ++i) {
        out.push_back(digits[md[i] >> 4]);
        out.push_back(digits[md[i] & 15]);
    }
    return out;
}

std::string randombody(size_t n, unsigned seed)
{
    std::string s(n, '\0');
    for (char &c : s) {
        seed = seed * 1103515245u + 12345u;
        c = static_cast<char>(seed >> 16);
    }
    return s;
}

std::string counted(const std::string &path, const std::string &body)
{
    return "POST " + path + " HTTP/1.1\r\nHost: localhost:28016\r\nContent-Type: application/octet-stream\r\n"
           "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Chunks of the sizes given in turn (repeated), with an extension on some size lines and a
// trailer field, as a sender may legally write them.
std::string chunked(const std::string &path, const std::string &body, std::vector<size_t> sizes)
{
    std::string out = "POST " + path + " HTTP/1.1\r\nHost: localhost:28016\r\nTransfer-Encoding: chunked\r\n\r\n";
    static const char digits[] = "0123456789ABCDEF";
    size_t pos = 0;
    for (size_t k = 0; pos < body.size(); ++k) {
        const size_t n = std::min(sizes[k % sizes.size()], body.size() - pos);
        std::string hex;
        for (size_t v = n; v != 0; v >>= 4)
            hex.insert(hex.begin(), digits[v & 15]);
        out += hex + (k % 3 == 1 ? ";name=value" : "") + "\r\n" + body.substr(pos, n) + "\r\n";
        pos += n;
    }
    return out + "0\r\nX-Trailer: yes\r\n\r\n";
}

} // namespace

class upload : public tokenfixture {
protected:
    // Feeds request in pieces of the sizes given (the last repeated). Every piece before the
    // last must ask for more; returns the reply, result gets the last result byte.
    std::string send(const std::string &request, std::vector<size_t> cuts, uint8_t *result = nullptr)
    {
        std::string out;
        uint8_t r = 0;
        size_t pos = 0;
        for (size_t k = 0; pos < request.size(); ++k) {
            const size_t n = std::min(cuts[std::min(k, cuts.size() - 1)], request.size() - pos);
            r = web->piece(0, reinterpret_cast<const uint8_t *>(request.data() + pos), n, out);
            pos += n;
            if (pos < request.size() && r != LOCAL_MORE) {
                ADD_FAILURE() << "answered at " << pos << " of " << request.size() << ": " << out.substr(0, 40);
                break;
            }
        }
        if (result != nullptr)
            *result = r;
        return out;
    }
    // Feeds request in 16 KiB pieces, as the gateway does, until the first answer.
    std::string firstanswer(const std::string &request, uint8_t *result = nullptr)
    {
        std::string out;
        uint8_t r = LOCAL_MORE;
        for (size_t pos = 0; pos < request.size() && r == LOCAL_MORE;) {
            const size_t n = std::min<size_t>(16384, request.size() - pos);
            r = web->piece(0, reinterpret_cast<const uint8_t *>(request.data() + pos), n, out);
            pos += n;
        }
        if (result != nullptr)
            *result = r;
        return out;
    }
    std::string path() const { return "/lumekolocal/" + state.sid0 + "/upload"; }
};

TEST(bodystream, knownhash)
{
    // The FIPS 180-2 example, so the digest is not only checked against itself.
    bodystream s;
    s.begin(false, 3);
    size_t used = 0;
    int status = 0;
    ASSERT_EQ(s.feed("abcNEXT", used, status), framestatus::complete);
    EXPECT_EQ(used, 3u);
    EXPECT_EQ(s.length(), 3u);
    EXPECT_EQ(s.sha256hex(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST_F(upload, bodiesarriveintact)
{
    const std::string mb = randombody(1 << 20, 7);
    const std::string odd = randombody(100003, 11);
    struct row {
        const char *why;
        std::string body;
        bool chunk;
        std::vector<size_t> chunks;
        std::vector<size_t> cuts;
    } rows[] = {
        {"1 MiB counted, whole 16 KiB pieces", mb, false, {}, {16384}},
        {"1 MiB chunked, 16 KiB pieces", mb, true, {65536, 1, 4095}, {16384}},
        {"counted, cut in the head, at its end and at odd points", odd, false, {}, {1, 40, 71, 3, 16383, 9973}},
        {"chunked, pieces cut inside size lines, CRLFs and the trailer", odd, true, {7, 1000, 3}, {5, 1, 2, 777, 13}},
        {"empty counted body", "", false, {}, {16384}},
        {"empty chunked body", "", true, {1}, {3}},
        {"the largest body taken", randombody(UPLOAD_MAX, 3), false, {}, {16384}},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.why);
        const std::string request = r.chunk ? chunked(path(), r.body, r.chunks) : counted(path(), r.body);
        uint8_t result = 0;
        const std::string reply = send(request, r.cuts, &result);
        EXPECT_EQ(result, LOCAL_DONE);
        EXPECT_EQ(reply.compare(0, 15, "HTTP/1.1 200 OK"), 0) << reply.substr(0, 60);
        EXPECT_EQ(field(reply, "retcode"), "1");
        EXPECT_EQ(field(reply, "length"), std::to_string(r.body.size()));
        EXPECT_EQ(field(reply, "sha256"), sha256hex(r.body));
    }
}

TEST_F(upload, refusedbodies)
{
    struct row {
        const char *why;
        std::string request;
        const char *status;
    } rows[] = {
        {"Content-Length over the limit, refused at the head",
         "POST " + path() + " HTTP/1.1\r\nContent-Length: " + std::to_string(UPLOAD_MAX + 1) + "\r\n\r\nxyz", "413"},
        {"chunks adding up to over the limit", chunked(path(), randombody(UPLOAD_MAX + 1, 5), {1 << 20}), "413"},
        {"one chunk over the limit", "POST " + path() + " HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n400001\r\n", "413"},
        {"a chunk without its CRLF", "POST " + path() + " HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabcX\r\n0\r\n\r\n", "400"},
        {"a size that is not hex", "POST " + path() + " HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", "400"},
        {"an endless size line", "POST " + path() + " HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n" + std::string(100, '0'), "400"},
        {"both framings", "POST " + path() + " HTTP/1.1\r\nContent-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n", "400"},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.why);
        uint8_t result = LOCAL_MORE;
        const std::string out = firstanswer(r.request, &result);
        EXPECT_EQ(result, LOCAL_DONE);
        EXPECT_EQ(out.substr(0, 12), std::string("HTTP/1.1 ") + r.status) << out.substr(0, 60);
        // The channel is clean again: the next request is answered on its own.
        EXPECT_EQ(get("/lumekolocal/logo.png").substr(0, 15), "HTTP/1.1 200 OK");
    }
}

TEST_F(upload, onlyforthetokenoritssessions)
{
    const std::string big = randombody(200000, 9);
    // A session's SID2 opens the path too.
    const std::string sid2 = login(1, "2468");
    ASSERT_EQ(sid2.size(), 32u);
    std::string reply = send(counted("/lumekolocal/" + sid2 + "/upload", big), {16384});
    EXPECT_EQ(field(reply, "sha256"), sha256hex(big));
    // Any other SID makes it an ordinary request: the 64 KiB limit holds, a small one
    // finds no page.
    const std::string other = "/lumekolocal/0123456789abcdef0123456789abcdef/upload";
    EXPECT_EQ(firstanswer(counted(other, big)).substr(0, 12), "HTTP/1.1 413");
    EXPECT_EQ(send(counted(other, "abc"), {16384}).substr(0, 12), "HTTP/1.1 404");
    // So do other paths of the token and a GET of the upload path.
    EXPECT_EQ(firstanswer(counted("/lumekolocal/" + state.sid0 + "/", big)).substr(0, 12), "HTTP/1.1 413");
    EXPECT_EQ(field(send("GET " + path() + " HTTP/1.1\r\n\r\n", {100}), "sha256"), "<none>");
}

TEST_F(upload, bytesafterthebodyandacardreset)
{
    // A next request in the same pieces stays for the next exchange, as after any request.
    const std::string body = randombody(50000, 13);
    const std::string next = "GET /lumekolocal/logo.png HTTP/1.1\r\n\r\n";
    const std::string both = counted(path(), body) + next.substr(0, 10);
    std::string reply = send(both, {16384});
    EXPECT_EQ(field(reply, "sha256"), sha256hex(body));
    std::string out;
    EXPECT_EQ(web->piece(0, reinterpret_cast<const uint8_t *>(next.data() + 10), next.size() - 10, out), LOCAL_DONE);
    EXPECT_EQ(out.find("image/png") != std::string::npos, true) << out.substr(0, 80);

    // A reset in the middle of an upload drops it: the bytes that follow are a new request.
    const std::string half = counted(path(), body).substr(0, 30000);
    out.clear();
    EXPECT_EQ(web->piece(0, reinterpret_cast<const uint8_t *>(half.data()), half.size(), out), LOCAL_MORE);
    web->dropbuffers();
    EXPECT_EQ(get("/lumekolocal/logo.png").substr(0, 15), "HTTP/1.1 200 OK");
}

// A request the gateway gave up (the browser left mid-upload, or a piece was lost to a
// transport failure) is never completed; the next request begins a new piece, and must be
// answered instead of being taken as the old one's body.
TEST_F(upload, anabandonedrequestgiveswaytothenext)
{
    const std::string body = randombody(50000, 17);
    const std::string form = "POST /lumekolocal/" + state.sid0 + "/ HTTP/1.1\r\nContent-Length: 100\r\n\r\nid=WEBLOGIN&user=1";
    struct row {
        const char *why;
        std::string cut; // what reached the token of the abandoned request
    } rows[] = {
        {"counted upload cut in its body", counted(path(), body).substr(0, 30000)},
        {"chunked upload cut in chunk data", chunked(path(), body, {20000}).substr(0, 30000)},
        {"chunked upload cut in a size line", chunked(path(), body, {20000}).substr(0, 20000 + 90)},
        {"form cut in its body", form},
        {"head cut in a field value", "GET /lumekolocal/logo.png HTTP/1.1\r\nAccept: te"},
        {"stray bytes after a whole request", "GET /lumekolocal/logo.png HTTP/1.1\r\n\r\nxyz"},
    };
    const std::string next = "GET /lumekolocal/" + state.sid0 + "/ HTTP/1.1\r\nHost: localhost:28016\r\n\r\n";
    unsigned long dropped = 0;
    for (const row &r : rows) {
        SCOPED_TRACE(r.why);
        std::string out;
        (void)web->piece(0, reinterpret_cast<const uint8_t *>(r.cut.data()), r.cut.size(), out);
        out.clear();
        EXPECT_EQ(web->piece(0, reinterpret_cast<const uint8_t *>(next.data()), next.size(), out), LOCAL_DONE);
        EXPECT_EQ(out.compare(0, 15, "HTTP/1.1 200 OK"), 0) << out.substr(0, 60);
        EXPECT_NE(out.find("WEBLOGIN"), std::string::npos) << "the start page, not a reply to the old request";
        EXPECT_EQ(web->abandoned(), ++dropped);
        // Nothing of the old request is left behind: a whole upload is answered right.
        const std::string reply = send(counted(path(), body), {16384});
        EXPECT_EQ(field(reply, "sha256"), sha256hex(body));
    }
}

// Body bytes that only look like the start of a request stay body bytes: the new request
// must begin the piece with a whole head for the token's own path.
TEST_F(upload, bodypiecesthatresembleaheadstaybody)
{
    const std::string before = randombody(20000, 19);
    const std::string after = randombody(3000, 23);
    const char *lookalikes[] = {
        "GET /lumekolocal/logo.png HTTP/1.1\r\nHost: x\r\n",         // no empty line: no whole head
        "GET /elsewhere HTTP/1.1\r\n\r\n",                          // not the token's path
        "\r\nGET /lumekolocal/logo.png HTTP/1.1\r\n\r\n",           // not at the piece's start
        "get /lumekolocal/logo.png HTTP/1.1\r\n\r\n",               // no method token
        "GET /lumekolocal/logo.png HTTP/2\r\n\r\n",                 // no HTTP/1 request line
    };
    for (const char *look : lookalikes) {
        SCOPED_TRACE(look);
        const std::string content = before + look + after;
        const std::string request = counted(path(), content);
        const size_t headlen = request.size() - content.size();
        // Pieces: the head with the first part, then one starting exactly at the lookalike.
        std::string reply = send(request, {headlen + before.size(), 16384});
        EXPECT_EQ(field(reply, "sha256"), sha256hex(content));
        const std::string chunkedrequest = chunked(path(), content, {before.size(), 100000});
        const size_t at = chunkedrequest.find(look);
        ASSERT_NE(at, std::string::npos);
        reply = send(chunkedrequest, {at, 16384});
        EXPECT_EQ(field(reply, "sha256"), sha256hex(content));
    }
    EXPECT_EQ(web->abandoned(), 0u);
}
