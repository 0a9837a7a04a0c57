// softtoken: the project's software token. "run" plays the card behind pcscd's virtual
// reader, "provision" creates a token state, "ctl" talks to a running card's control socket.
#include "softtoken/card/card.h"
#include "softtoken/link/control.h"
#include "softtoken/link/pcscreset.h"
#include "softtoken/store/provision.h"
#include "softtoken/store/tokenstate.h"
#include "softtoken/link/service.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// A signal handler receives nothing but the signal number, so it reaches the running service
// through this pointer. It is null except while runcard has a live service, and the handler then
// does nothing.
tokenservice *activeservice = nullptr;

void onsignal(int)
{
    // stop() only stores false in an atomic flag, which a handler may do at any moment; the poll
    // loop ends by itself afterwards.
    if (activeservice != nullptr)
        activeservice->stop();
}

void usage()
{
    std::fprintf(stderr,
                 "usage: softtoken run [--state DIR] [--port N] [--control PATH] [--reader NAME]\n"
                 "                     [--link-model[=BYTES_PER_S,OVERHEAD_US]] [--diag-echo]\n"
                 "       softtoken provision DIR [--pin PIN] [--key-bits N]\n"
                 "       softtoken ctl SOCKET COMMAND [ARGS...]\n"
                 "       softtoken wait-present|wait-absent READER [MILLISECONDS]\n");
}

// Takes the whole text as one number or refuses it, leaving out untouched. Base 0 lets the prefix
// choose the base: 0x8C7B gives 35963, and 010 gives 8, not 10.
bool numberarg(const char *text, unsigned long max, unsigned long &out)
{
    char *end = nullptr;
    // strtoul reports overflow through errno but does not clear it on success, so a stale value
    // would make a good number fail. Empty text shows as end == text, and "12x" as a leftover
    // character at end.
    errno = 0;
    unsigned long v = std::strtoul(text, &end, 0);
    if (errno != 0 || end == text || *end != '\0' || v > max)
        return false;
    out = v;
    return true;
}

int runcard(int argc, char **argv)
{
    serviceoptions opts;
    bool echo = false;
    std::string statedir;
    for (int i = 0; i < argc; ++i) {
        std::string a = argv[i];
        // Moves i onto the value, so the loop's own ++i goes on to the next option. The value is
        // taken as it stands: in "--state --port" the directory is "--port".
        auto value = [&](const char *name) -> const char * {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "softtoken: %s needs a value\n", name);
                return nullptr;
            }
            return argv[++i];
        };
        if (a == "--port") {
            const char *v = value("--port");
            unsigned long port = 0;
            if (v == nullptr || !numberarg(v, 65535, port) || port == 0) {
                std::fprintf(stderr, "softtoken: bad port\n");
                return 2;
            }
            opts.port = static_cast<uint16_t>(port);
        } else if (a == "--state") {
            const char *v = value("--state");
            if (v == nullptr)
                return 2;
            statedir = v;
        } else if (a == "--control") {
            const char *v = value("--control");
            if (v == nullptr)
                return 2;
            opts.controlpath = v;
        } else if (a == "--reader") {
            const char *v = value("--reader");
            if (v == nullptr)
                return 2;
            opts.readername = v;
        } else if (a == "--link-model") {
            opts.linkmodel = true;
        } else if (a.rfind("--link-model=", 0) == 0) {
            unsigned long rate = 0, overhead = 0;
            // The prefix has 13 characters, so "--link-model=500000,2000" leaves "500000,2000", a
            // rate of 500000 and an overhead of 2000. A second comma stays in the overhead text,
            // where numberarg refuses it.
            std::string model = a.substr(13);
            size_t comma = model.find(',');
            if (comma == std::string::npos || !numberarg(model.substr(0, comma).c_str(), 1000000000, rate) ||
                rate == 0 || !numberarg(model.substr(comma + 1).c_str(), 1000000, overhead)) {
                std::fprintf(stderr, "softtoken: --link-model=BYTES_PER_S,OVERHEAD_US\n");
                return 2;
            }
            opts.linkmodel = true;
            opts.linkrate = static_cast<double>(rate);
            opts.linkoverheadus = static_cast<unsigned>(overhead);
        } else if (a == "--diag-echo") {
            echo = true;
        } else {
            usage();
            return 2;
        }
    }
    // The card is given the address of this object, so it is declared first and destroyed last.
    // Without --state it stays unused and the card gets a null pointer.
    tokendevicestate state;
    if (!statedir.empty()) {
        std::string error;
        if (!state.load(statedir, error)) {
            std::fprintf(stderr, "softtoken: %s\n", error.c_str());
            return 1;
        }
    }
    tokencard card(statedir.empty() ? nullptr : &state, echo);
    tokenservice service(card, opts);
    // Set before the handlers are installed, so that a signal arriving ahead of run() already
    // finds the service.
    activeservice = &service;
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = onsignal;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    // A write to a socket whose peer has gone then fails with EPIPE instead of ending the process.
    std::signal(SIGPIPE, SIG_IGN);
    int status = service.run();
    // The handlers stay installed after this function, while service is destroyed on return.
    activeservice = nullptr;
    return status;
}

int provision(int argc, char **argv)
{
    // The directory must come first; a leading dash means an option was put in its place.
    if (argc < 1 || argv[0][0] == '-') {
        usage();
        return 2;
    }
    provisionoptions opts;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        unsigned long bits = 0;
        // i + 1 < argc guards every look at the next argument. Any failed condition, a 33-byte PIN
        // as much as an unknown option, falls through to the usage text.
        if (a == "--pin" && i + 1 < argc && argv[i + 1][0] != '\0' && std::strlen(argv[i + 1]) <= 32) {
            opts.pin = argv[++i];
        } else if (a == "--key-bits" && i + 1 < argc && numberarg(argv[i + 1], 8192, bits) && bits >= 1024) {
            opts.keybits = static_cast<int>(bits);
            ++i;
        } else {
            usage();
            return 2;
        }
    }
    provisionresult r;
    std::string error;
    if (!provisiontoken(argv[0], opts, r, error)) {
        std::fprintf(stderr, "softtoken: %s\n", error.c_str());
        return 1;
    }
    std::printf("start page: %s\naccount: %d\nPIN: %s\n", r.startpage.c_str(), r.account, r.pin.c_str());
    // Entries 0 to 3 are printed as accounts 2 to 5.
    for (int i = 0; i < 4; ++i)
        std::printf("also account %d PIN %s\n", i + 2, r.otherpins[i].c_str());
    std::printf("unlock code (PUK) %s\n", r.puk.c_str());
    return 0;
}

int controlclient(int argc, char **argv)
{
    if (argc < 2) {
        usage();
        return 2;
    }
    std::string line;
    for (int i = 1; i < argc; ++i) {
        // Shell quoting is lost here: one argument "a b" and two arguments a and b send the same
        // line.
        if (i > 1)
            line.push_back(' ');
        line += argv[i];
    }
    std::string reply;
    if (!controlrequest(argv[0], line, reply)) {
        std::fprintf(stderr, "softtoken: no answer on %s\n", argv[0]);
        return 1;
    }
    if (reply.rfind("ok", 0) == 0) {
        // Offset 3 skips "ok" and the space after it; a bare "ok" has two characters and prints
        // nothing.
        if (reply.size() > 3)
            std::printf("%s\n", reply.c_str() + 3);
        return 0;
    }
    std::fprintf(stderr, "softtoken: %s\n", reply.c_str());
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        usage();
        return 2;
    }
    // Each command sees its own first argument at index 0. Status 2 stands for bad usage, 1 for a
    // request that failed.
    std::string cmd = argv[1];
    if (cmd == "run")
        return runcard(argc - 2, argv + 2);
    if (cmd == "ctl")
        return controlclient(argc - 2, argv + 2);
    if (cmd == "provision")
        return provision(argc - 2, argv + 2);
    if ((cmd == "wait-present" || cmd == "wait-absent") && argc >= 3) {
        unsigned long ms = 10000;
        if (argc > 3 && !numberarg(argv[3], 600000, ms)) {
            usage();
            return 2;
        }
        return pcscwaitcard(argv[2], cmd == "wait-present", static_cast<long>(ms)) ? 0 : 1;
    }
    usage();
    return 2;
}
