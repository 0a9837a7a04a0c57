/*
 * Undoes the chunked transfer coding as a state machine that can stop after any byte and go on
 * with the next input. After begin, next moves from size line to data to the chunk's CRLF and
 * back, until a size of zero leads to the trailer section. The three line readers share linelen,
 * so each must leave it at zero for the one that follows. A failure is final until begin is called
 * again.
 */
#include "softtoken/web/chunkdecoder.h"

#include "common/textchars.h"
#include "softtoken/web/httplimits.h"

namespace {

bool hexchar(uint8_t c)
{
    return hexdigit(static_cast<char>(c)) >= 0;
}

bool endsline(const uint8_t *line, size_t len)
{
    return len >= 2 && line[len - 2] == '\r' && line[len - 1] == '\n';
}

// chunk-size [ BWS ";" extensions ], the extensions ignored; at most 8 hex digits, so a
// size never passes 32 bits whatever the limit.
bool chunksize(bytecursor line, size_t &size)
{
    line.skipblanks();
    bytecursor digits = line.takewhile(hexchar);
    line.skipblanks();
    uint64_t value = 0;
    // The eight-digit limit counts leading zeros too: "1A;x=y" gives 26, while "000000001" has
    // nine digits and is refused.
    if (digits.empty() || digits.len > 8 || !digits.hexadecimal(value))
        return false;
    if (!line.empty() && !line.startswith(";"))
        return false;
    size = static_cast<size_t>(value);
    return true;
}

} // namespace

void chunkdecoder::begin(size_t bodylimit)
{
    ph = phase::sizeline;
    limit = bodylimit;
    decoded = 0;
    remaining = 0;
    trailerbytes = 0;
    trailerline = 0;
    linelen = 0;
}

chunkstep chunkdecoder::fail(int status, int &errorstatus)
{
    ph = phase::failed;
    errorstatus = status;
    return chunkstep::error;
}

chunkstep chunkdecoder::next(bytecursor &in, bytecursor &piece, int &errorstatus)
{
    for (;;) {
        switch (ph) {
        case phase::data: {
            if (in.empty())
                return chunkstep::needmore;
            // A piece never reaches past the chunk or the input: with 10 bytes left in the chunk
            // and 4 at hand, 4 are handed out and 6 remain.
            const size_t n = in.len < remaining ? in.len : remaining;
            if (!in.bytes(n, piece))
                return fail(500, errorstatus);
            remaining -= n;
            decoded += n;
            if (remaining == 0)
                ph = phase::dataend;
            return chunkstep::data;
        }
        case phase::sizeline: {
            const chunkstep s = sizeline(in, errorstatus);
            if (s != chunkstep::data)
                return s;
            break;
        }
        case phase::dataend: {
            const chunkstep s = dataend(in, errorstatus);
            if (s != chunkstep::data)
                return s;
            break;
        }
        case phase::trailer:
            return trailer(in, errorstatus);
        case phase::done:
            return chunkstep::complete;
        case phase::failed:
            return chunkstep::error;
        }
    }
}

// A size line byte by byte (they are short); data means "go on with the next phase".
chunkstep chunkdecoder::sizeline(bytecursor &in, int &errorstatus)
{
    uint8_t c = 0;
    while (in.u8(c)) {
        line[linelen++] = c;
        if (!endsline(line, linelen)) {
            // The buffer holds SIZELINE_MAX + 1 bytes, so a line still open at 65 bytes must fail
            // here, before the next byte would be written past its end.
            if (linelen > SIZELINE_MAX)
                return fail(400, errorstatus);
            continue;
        }
        size_t size = 0;
        if (!chunksize(bytecursor(line, linelen - 2), size))
            return fail(400, errorstatus);
        linelen = 0;
        if (size == 0) {
            ph = phase::trailer;
            return chunkstep::data;
        }
        // decoded never passes limit, so this subtraction cannot wrap. With a limit of 65536 and
        // 65000 bytes decoded, a chunk of 536 is taken and one of 537 refused.
        if (size > limit - decoded)
            return fail(413, errorstatus);
        remaining = size;
        ph = phase::data;
        return chunkstep::data;
    }
    return chunkstep::needmore;
}

// The CRLF after a chunk's data, judged once both bytes are in.
chunkstep chunkdecoder::dataend(bytecursor &in, int &errorstatus)
{
    uint8_t c = 0;
    while (linelen < 2 && in.u8(c))
        line[linelen++] = c;
    if (linelen < 2)
        return chunkstep::needmore;
    if (!endsline(line, linelen))
        return fail(400, errorstatus);
    linelen = 0;
    ph = phase::sizeline;
    return chunkstep::data;
}

// Trailer fields are not used: they are counted and skipped up to the empty line.
chunkstep chunkdecoder::trailer(bytecursor &in, int &errorstatus)
{
    uint8_t c = 0;
    while (in.u8(c)) {
        if (++trailerbytes > HTTP_HEAD_MAX)
            return fail(431, errorstatus);
        ++trailerline;
        const bool crlf = c == '\n' && linelen == 1;
        // Here linelen is only a flag for "the last byte was CR", since the trailer bytes
        // themselves are not stored.
        linelen = c == '\r' ? 1 : 0;
        if (!crlf)
            continue;
        // Two bytes are the CRLF alone, so a body without trailer fields ends at the first CRLF
        // after its zero size line.
        const bool empty = trailerline == 2;
        trailerline = 0;
        linelen = 0;
        if (empty) {
            ph = phase::done;
            return chunkstep::complete;
        }
    }
    return chunkstep::needmore;
}
