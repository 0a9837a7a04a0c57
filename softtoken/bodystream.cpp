/*
 * Takes an HTTP body in pieces of any size, counted or chunked, and keeps only its SHA-256 as
 * lowercase hex. After begin() picks the first phase, feed() moves from counted to done, or cycles
 * through sizeline, data and dataend until a zero-size chunk leads to trailer and then done. The
 * phase, the half-read line and the remaining count live in the object, so a call may stop at any
 * byte. Each new body needs its own begin().
 */
#include "softtoken/bodystream.h"

#include "common/textchars.h"

#include <openssl/evp.h>

namespace {

// A chunk-size line longer than this is no honest sender's (8 hex digits and a short
// extension).
constexpr size_t SIZELINE_MAX = 64;

} // namespace

bodystream::bodystream() : ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free) {}

bodystream::~bodystream() = default;

void bodystream::begin(bool chunked, size_t length)
{
    total = 0;
    trailerbytes = 0;
    line.clear();
    digest.clear();
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) {
        ph = phase::idle;
        return;
    }
    remaining = length;
    ph = chunked ? phase::sizeline : phase::counted;
    // An empty counted body is complete at once, so its digest is made here without waiting for
    // input.
    if (!chunked && length == 0 && !finish())
        ph = phase::idle;
}

void bodystream::reset()
{
    ph = phase::idle;
    line.clear();
    line.shrink_to_fit();
}

bool bodystream::hash(std::string_view bytes)
{
    total += bytes.size();
    return EVP_DigestUpdate(ctx.get(), bytes.data(), bytes.size()) == 1;
}

bool bodystream::finish()
{
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (EVP_DigestFinal_ex(ctx.get(), md, &len) != 1)
        return false;
    static const char digits[] = "0123456789abcdef";
    digest.clear();
    for (unsigned int i = 0; i < len; ++i) {
        // High half first: the byte 0x3f becomes "3" and then "f".
        digest.push_back(digits[md[i] >> 4]);
        digest.push_back(digits[md[i] & 15]);
    }
    ph = phase::done;
    line.clear();
    return true;
}

framestatus bodystream::fail(int status, int &errorstatus)
{
    // Going idle makes a failure final: the body cannot be resumed, only begun anew.
    reset();
    errorstatus = status;
    return framestatus::error;
}

framestatus bodystream::feed(std::string_view in, size_t &consumed, int &errorstatus)
{
    size_t pos = 0;
    while (active()) {
        if (ph == phase::counted || ph == phase::data) {
            // Takes no more than this body or chunk still lacks; bytes after it stay for the next
            // phase or, past the end, for the caller.
            const size_t n = in.size() - pos < remaining ? in.size() - pos : remaining;
            if (!hash(in.substr(pos, n)))
                return fail(500, errorstatus);
            pos += n;
            remaining -= n;
            if (remaining != 0)
                break; // the input is used up
            if (ph == phase::counted) {
                if (!finish())
                    return fail(500, errorstatus);
            } else {
                ph = phase::dataend;
            }
            continue;
        }
        // The other phases read lines; they are short, so byte by byte is fine.
        if (pos == in.size())
            break;
        line.push_back(in[pos++]);
        if (ph == phase::dataend) {
            if (line.size() < 2)
                continue;
            // The CRLF after the chunk data is not part of the body and is not hashed.
            if (line != "\r\n")
                return fail(400, errorstatus);
            line.clear();
            ph = phase::sizeline;
            continue;
        }
        // Counted over all trailer lines together, so many short lines meet the same limit as one
        // long line.
        if (ph == phase::trailer && ++trailerbytes > HTTP_HEAD_MAX)
            return fail(431, errorstatus);
        if (line.size() < 2 || line.compare(line.size() - 2, 2, "\r\n") != 0) {
            // At 64 bytes the line may still go on; the 65th must complete its CRLF or the body is
            // refused.
            if (ph == phase::sizeline && line.size() > SIZELINE_MAX)
                return fail(400, errorstatus);
            continue;
        }
        if (ph == phase::trailer) {
            // Trailer fields are not used; an empty line ends the message.
            const bool empty = line.size() == 2;
            line.clear();
            if (empty && !finish())
                return fail(500, errorstatus);
            continue;
        }
        // A chunk-size line: hex digits, then extensions after ";" that are ignored.
        std::string_view hex(line.data(), line.size() - 2);
        hex = hex.substr(0, hex.find(';'));
        while (!hex.empty() && (hex.back() == ' ' || hex.back() == '\t'))
            hex.remove_suffix(1);
        while (!hex.empty() && (hex.front() == ' ' || hex.front() == '\t'))
            hex.remove_prefix(1);
        if (hex.empty() || hex.size() > 8)
            return fail(400, errorstatus);
        size_t size = 0;
        for (char c : hex) {
            const int d = hexdigit(c);
            if (d < 0)
                return fail(400, errorstatus);
            // Eight digits at most, so 32 bits hold the size. For "20;x" the part before the
            // semicolon gives 2 * 16 + 0 = 32.
            size = size * 16 + static_cast<size_t>(d);
        }
        line.clear();
        if (size == 0) {
            ph = phase::trailer;
            continue;
        }
        // Chunks are admitted only while they fit, so total never passes UPLOAD_MAX here and the
        // subtraction cannot wrap.
        if (size > UPLOAD_MAX - total)
            return fail(413, errorstatus);
        remaining = size;
        ph = phase::data;
    }
    consumed = pos;
    if (ph == phase::done)
        return framestatus::complete;
    if (ph == phase::idle)
        return fail(500, errorstatus);
    return framestatus::needmore;
}
