// A request body taken as it arrives, for uploads larger than the token would hold: the
// bytes are hashed and counted piece by piece and then forgotten. Counted or chunked
// (RFC 9112 6.3, 7.1), split anywhere.
#pragma once

#include "softtoken/web/chunkdecoder.h"
#include "softtoken/web/httpframe.h"

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

// The largest upload body the token takes through the stream (a few MiB: enough to show
// a large request crossing the link, small enough to bound a sender that never stops).
inline constexpr size_t UPLOAD_MAX = 4 * 1024 * 1024;

struct evp_md_ctx_st;

class bodystream {
public:
    bodystream();
    ~bodystream();
    bodystream(const bodystream &) = delete;
    bodystream &operator=(const bodystream &) = delete;

    // Starts a body: chunked, or length bytes (at most UPLOAD_MAX, checked by the caller).
    void begin(bool chunked, size_t length);
    // Takes body bytes from in. complete: the body has ended and consumed says how many
    // bytes of in were its last (the rest belongs to the next request); needmore: all of in
    // was taken; error: errorstatus is 400, 413 or 431 and the stream is idle again.
    framestatus feed(std::string_view in, size_t &consumed, int &errorstatus);
    // Between begin and the end of the body.
    bool active() const { return ph != phase::idle && ph != phase::done; }
    // Drops a body half taken.
    void reset();

    // After complete: the body's length (de-chunked) and its SHA-256 in lower-case hex.
    size_t length() const { return total; }
    std::string sha256hex() const { return digest; }

private:
    enum class phase { idle, counted, chunked, done };

    bool hash(std::string_view bytes);
    framestatus fail(int status, int &errorstatus);
    bool finish();

    phase ph = phase::idle;
    size_t remaining = 0;   // of the counted body
    size_t total = 0;
    chunkdecoder chunks;
    std::string digest;
    std::unique_ptr<evp_md_ctx_st, void (*)(evp_md_ctx_st *)> ctx;
};
