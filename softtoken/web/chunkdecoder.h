// The chunked transfer coding (RFC 9112 7.1) decoded as bytes arrive, split anywhere: the
// one decoder behind both the whole-request framing and the streamed upload body. It keeps
// only a size line in progress (a fixed few bytes); chunk data is handed back as windows
// into the caller's input, never copied.
#pragma once

#include "common/bytecursor.h"

#include <cstddef>

// A chunk-size line longer than this is no honest sender's (8 hex digits and a short
// extension); its line end included, a line may take SIZELINE_MAX + 1 bytes.
inline constexpr size_t SIZELINE_MAX = 64;

enum class chunkstep { data, needmore, complete, error };

class chunkdecoder {
public:
    // Starts a body whose decoded length may reach limit; a chunk that would pass it is
    // refused as soon as its size line is read.
    void begin(size_t limit);

    // Reads from in, advancing it past what was used:
    //  data:     piece holds the next chunk bytes (a window into in);
    //  needmore: in is used up and the body goes on;
    //  complete: the last chunk and the trailer section have ended; in starts right after;
    //  error:    errorstatus is 400 (a malformed line or chunk end), 413 (over the limit) or
    //            431 (a trailer section longer than a head may be); the decoder stays failed.
    chunkstep next(bytecursor &in, bytecursor &piece, int &errorstatus);

    // Decoded bytes handed out so far.
    size_t total() const { return decoded; }

private:
    enum class phase { sizeline, data, dataend, trailer, done, failed };

    chunkstep sizeline(bytecursor &in, int &errorstatus);
    chunkstep dataend(bytecursor &in, int &errorstatus);
    chunkstep trailer(bytecursor &in, int &errorstatus);
    chunkstep fail(int status, int &errorstatus);

    phase ph = phase::failed;
    size_t limit = 0;
    size_t decoded = 0;
    size_t remaining = 0;      // of the current chunk
    size_t trailerbytes = 0;   // of the whole trailer section
    size_t trailerline = 0;    // bytes of the trailer line in progress
    uint8_t line[SIZELINE_MAX + 1] = {};
    size_t linelen = 0;        // bytes of the size line or chunk end in progress
};
