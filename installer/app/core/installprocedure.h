// The installation run behind "Выполнить": log in, read the token's identity and the
// certificates it holds, install every file the command line names, report per file.
#pragma once

#include "installer/app/core/boundedtext.h"
#include "installer/app/core/installerui.h"

#include <functional>
#include <memory>
#include <string>

class TokenWebApi;

inline constexpr size_t SUMMARY_CAPACITY = 1024;
inline constexpr size_t DETAILS_CAPACITY = 8192;
inline constexpr int LOGIN_ATTEMPTS = 5;
inline constexpr size_t CERT_TABLE_ENTRIES = 75;
inline constexpr size_t TOKEN_OBJECT_MAX = 8192;

// The texts a main dialog keeps for its whole life; runs only append to them.
struct installtexts {
    installtexts();
    boundedtext summary;
    boundedtext details;
};

// The wait before another login attempt when the last one could not reach the gateway
// (result 0 with the transport's connect failure): the gateway that the first login asked to
// start needs a moment to listen, and five attempts in a row without a pause would all fail
// within milliseconds. Other failures (no medium, a broken reply) are retried at once.
inline constexpr int LOGIN_RETRY_PAUSE_MS = 1000;

struct installinputs {
    std::string pin;          // Windows-1251, sent unchanged
    int account = 0;          // list index + 1; 0 when nothing was chosen
    std::string commandline;  // the arguments joined with blanks
    // Waits between login attempts; sleeps LOGIN_RETRY_PAUSE_MS when empty.
    std::function<void()> loginpause;
};

enum class runend {
    STAYOPEN,  // stopped early after a message box; the user may try again
    CLOSE,     // the results were shown; the main dialog closes
};

using apifactory = std::function<std::unique_ptr<TokenWebApi>()>;

// Runs one installation. Files are looked up in the process's current directory.
runend runinstallation(const installinputs &inputs, const apifactory &makeapi, installerui &ui, installtexts &texts);
