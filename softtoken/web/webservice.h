// The token's own web service behind INS_LOCAL_HTTP: requests arrive in pieces split
// anywhere; the piece that completes a request gets the whole HTTP reply. Pages for the
// browser (login, business-system choice, logo) and the API of the installer (fields
// name="value" with retcode).
#pragma once

#include "softtoken/web/bodystream.h"
#include "softtoken/web/form.h"
#include "softtoken/web/httpframe.h"
#include "softtoken/store/tokenstate.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Result bits of INS_LOCAL_HTTP: low bits 0 = more request wanted, 1 = the reply is
// complete, 2 = refused (the gateway frees the channel and drops the reply); 0x80 = new
// gate settings, 0x40 = new auxiliary settings. A refusal never sets the high bits.
enum : uint8_t {
    LOCAL_MORE = 0,
    LOCAL_DONE = 1,
    LOCAL_REFUSED = 2,
    LOCAL_NEW_GATE = 0x80,
    LOCAL_NEW_AUX = 0x40,
};

// API retcodes besides LOGIN_ and CERT_ ones.
enum : int {
    API_OK = 1,
    API_BAD_REQUEST = 2,   // unknown id, missing or malformed field
    API_NO_SESSION = 3,    // the SID in the path is not the one the operation needs
    API_NO_OBJECT = 4,     // GET_OBJ_CERT_D_ID of an id the token does not hold
};

// Channels the token keeps a request buffer for (ids 0-3).
inline constexpr size_t WEB_CHANNELS = 4;
// Sessions (SID2) kept at once; the oldest goes first.
inline constexpr size_t WEB_SESSIONS = 8;
// The most reply bytes one exchange carries (the status word takes the last two).
inline constexpr size_t WEB_REPLY_MAX = 16894;

struct webreply {
    int status = 200;
    std::string contenttype;
    std::string body;
    uint8_t bits = 0; // LOCAL_NEW_GATE / LOCAL_NEW_AUX
};

class webservice {
public:
    explicit webservice(tokendevicestate &state);

    // One INS_LOCAL_HTTP piece for a channel. Appends the reply (when a request completes)
    // to out and returns the result byte.
    uint8_t piece(uint8_t channel, const uint8_t *data, size_t len, std::string &out);

    // Answers one framed request (the routing and the API; public for tests).
    webreply handle(const httprequest &req);

    // Half-received requests are dropped (card reset).
    void dropbuffers();
    // Every session ends (the card lost power).
    void logoutall();
    // Someone has logged in since power-up.
    bool loggedin() const { return !sessions.empty(); }
    // Half-received requests dropped because a new request began in their place.
    unsigned long abandoned() const { return dropped; }

    // The whole HTTP response text of a reply, at most WEB_REPLY_MAX bytes (an oversized
    // one becomes a short 500).
    static std::string render(const webreply &r);

private:
    struct session {
        std::string sid2;
        int account = 0;
    };

    // A POST to /lumekolocal/<SID0 or SID2>/upload: its body is streamed, not held.
    bool isupload(const httprequest &req) const;
    // Takes upload body bytes for a channel whose stream is running.
    uint8_t uploadbytes(uint8_t channel, std::string_view in, std::string &out);
    webreply api(const std::string &sid, const std::string &id, const std::vector<formfield> &form);
    webreply page(const httprequest &req, const std::string &sid, const std::vector<formfield> &form);
    int unlock(const std::vector<formfield> &form);
    const session *findsession(const std::string &sid) const;
    std::string newsession(int account);

    tokendevicestate &state;
    std::string buffers[WEB_CHANNELS];
    bodystream uploads[WEB_CHANNELS];
    std::vector<session> sessions;
    unsigned long dropped = 0;
};
