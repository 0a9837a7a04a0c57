/*
 * Hashes a message body with SHA-256 as it arrives in pieces, framed either by a known length or
 * by chunks. begin picks the framing and must come before feed, which hashes what belongs to the
 * body and reports how much input it used. When the body ends, finish stores the digest as hex and
 * moves the phase to done; a failure leaves it idle, where feed answers 500.
 */
#include "softtoken/web/bodystream.h"

#include <openssl/evp.h>

bodystream::bodystream() : ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free) {}

bodystream::~bodystream() = default;

void bodystream::begin(bool chunked, size_t length)
{
    total = 0;
    digest.clear();
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) {
        ph = phase::idle;
        return;
    }
    remaining = length;
    ph = chunked ? phase::chunked : phase::counted;
    if (chunked)
        chunks.begin(UPLOAD_MAX);
    // An empty body must finish here, since feed's counted loop never runs without input.
    if (!chunked && length == 0 && !finish())
        ph = phase::idle;
}

void bodystream::reset()
{
    ph = phase::idle;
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
        // High half first: byte 0x3f becomes "3f".
        digest.push_back(digits[md[i] >> 4]);
        digest.push_back(digits[md[i] & 15]);
    }
    ph = phase::done;
    return true;
}

framestatus bodystream::fail(int status, int &errorstatus)
{
    reset();
    errorstatus = status;
    return framestatus::error;
}

framestatus bodystream::feed(std::string_view in, size_t &consumed, int &errorstatus)
{
    bytecursor rest(in);
    while (ph == phase::counted && !rest.empty()) {
        bytecursor piece;
        // Never takes more than the body still lacks: with 6 remaining and 8 bytes given, 6 are
        // hashed and 2 stay unconsumed for the caller.
        if (!rest.bytes(rest.len < remaining ? rest.len : remaining, piece) || !hash(piece.text()))
            return fail(500, errorstatus);
        remaining -= piece.len;
        if (remaining == 0 && !finish())
            return fail(500, errorstatus);
    }
    while (ph == phase::chunked) {
        bytecursor piece;
        const chunkstep step = chunks.next(rest, piece, errorstatus);
        if (step == chunkstep::needmore)
            break;
        if (step == chunkstep::error)
            return fail(errorstatus, errorstatus);
        if (step == chunkstep::data && !hash(piece.text()))
            return fail(500, errorstatus);
        // finish sets the phase to done, which ends this loop.
        if (step == chunkstep::complete && !finish())
            return fail(500, errorstatus);
    }
    consumed = rest.offset(in.data());
    if (ph == phase::done)
        return framestatus::complete;
    if (ph == phase::idle)
        return fail(500, errorstatus);
    return framestatus::needmore;
}
