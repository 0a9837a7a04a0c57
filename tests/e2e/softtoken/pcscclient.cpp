// A small PC/SC client for the end-to-end tests: finds the token's reader by its name
// prefix, as the gateway does, and exchanges commands with the card.
//
//   pcscclient ping                  INS_PING must answer result 0
//   pcscclient large                 a 16904-byte command and a 16896-byte reply, compared
//   pcscclient send INS [HEXDATA]    prints "result=XX reply=HEX"
//   pcscclient readers               prints the readers whose name has the prefix
//   pcscclient http PIECE            sends stdin as an INS_LOCAL_HTTP request (channel 0)
//                                    in pieces of PIECE bytes; prints the reply to stdout
//                                    and "result=XX" of every exchange to stderr
//   pcscclient settings gate|aux     prints the settings block, one "type=value" a line
//   pcscclient setproxy TEXT         stores a proxy text with INS_SET_SETTINGS
//   pcscclient wait present|absent READER MS   waits for the card state (PC/SC watcher)
//   pcscclient hold CMD...           connects, pings, runs CMD, and expects the next
//                                    exchange to report a reset (SCARD_W_RESET_CARD) or
//                                    a removal, then reconnects and pings again
#include "common/tokenproto.h"

#include <PCSC/winscard.h>
#include <PCSC/wintypes.h>

#include <cstdio>
#include <iostream>
#include <iterator>
#include <sys/wait.h>
#include <unistd.h>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The diagnostic echo the card serves when started with --diag-echo.
constexpr uint8_t INS_DIAG_ECHO = 0xE1;

struct session {
    SCARDCONTEXT context = 0;
    SCARDHANDLE card = 0;
    std::string reader;
    ~session()
    {
        if (card != 0)
            SCardDisconnect(card, SCARD_LEAVE_CARD);
        if (context != 0)
            SCardReleaseContext(context);
    }
};

std::vector<std::string> prefixedreaders(SCARDCONTEXT context)
{
    std::vector<std::string> out;
    DWORD size = 0;
    if (SCardListReaders(context, nullptr, nullptr, &size) != SCARD_S_SUCCESS)
        return out;
    std::vector<char> names(size);
    if (SCardListReaders(context, nullptr, names.data(), &size) != SCARD_S_SUCCESS)
        return out;
    for (const char *p = names.data(); *p != '\0'; p += std::strlen(p) + 1)
        if (std::strncmp(p, TOKEN_READER_PREFIX, TOKEN_READER_PREFIX_LEN) == 0)
            out.emplace_back(p);
    return out;
}

// Connects to the first prefixed reader that takes a T=1 connection.
bool open(session &s)
{
    if (SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &s.context) != SCARD_S_SUCCESS) {
        std::fprintf(stderr, "pcscclient: no PC/SC context\n");
        return false;
    }
    for (const std::string &name : prefixedreaders(s.context)) {
        DWORD protocol = 0;
        LONG rv = SCardConnect(s.context, name.c_str(), SCARD_SHARE_SHARED, SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1,
                               &s.card, &protocol);
        if (rv == SCARD_S_SUCCESS) {
            if (protocol != SCARD_PROTOCOL_T1) {
                std::fprintf(stderr, "pcscclient: %s did not choose T=1\n", name.c_str());
                return false;
            }
            s.reader = name;
            return true;
        }
    }
    std::fprintf(stderr, "pcscclient: no reader with a card\n");
    return false;
}

// One exchange; reply holds data and status bytes. Returns the PC/SC result.
LONG transmit(session &s, uint8_t ins, const std::vector<uint8_t> &data, std::vector<uint8_t> &reply)
{
    std::vector<uint8_t> cmd(TOKEN_HEADER + data.size());
    tokencommandheader(cmd.data(), ins, static_cast<uint16_t>(data.size()), static_cast<uint16_t>(TOKEN_REPLY_MAX));
    if (!data.empty())
        std::memcpy(cmd.data() + TOKEN_HEADER, data.data(), data.size());
    reply.assign(TOKEN_REPLY_MAX + 16, 0);
    DWORD len = static_cast<DWORD>(reply.size());
    LONG rv = SCardTransmit(s.card, SCARD_PCI_T1, cmd.data(), static_cast<DWORD>(cmd.size()), nullptr, reply.data(), &len);
    reply.resize(rv == SCARD_S_SUCCESS ? len : 0);
    return rv;
}

bool parsehex(const char *text, std::vector<uint8_t> &out)
{
    size_t n = std::strlen(text);
    if (n % 2 != 0)
        return false;
    for (size_t i = 0; i < n; i += 2) {
        char byte[3] = {text[i], text[i + 1], 0};
        char *end = nullptr;
        unsigned long v = std::strtoul(byte, &end, 16);
        if (*end != '\0')
            return false;
        out.push_back(static_cast<uint8_t>(v));
    }
    return true;
}

int ping()
{
    session s;
    if (!open(s))
        return 1;
    std::vector<uint8_t> reply;
    LONG rv = transmit(s, INS_PING, {}, reply);
    if (rv != SCARD_S_SUCCESS || reply.size() != 2 || reply[1] != 0) {
        std::fprintf(stderr, "pcscclient: ping failed (0x%lX, %zu bytes)\n", static_cast<unsigned long>(rv), reply.size());
        return 1;
    }
    std::printf("ping ok on %s\n", s.reader.c_str());
    return 0;
}

int large()
{
    session s;
    if (!open(s))
        return 1;
    // 16896 data bytes make a 16904-byte command; the card echoes 16894 of them and adds
    // the two status bytes: a 16896-byte reply.
    std::vector<uint8_t> data(TOKEN_REPLY_MAX);
    uint32_t x = 2463534242u;
    for (auto &b : data) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<uint8_t>(x);
    }
    std::vector<uint8_t> reply;
    LONG rv = transmit(s, INS_DIAG_ECHO, data, reply);
    if (rv != SCARD_S_SUCCESS) {
        std::fprintf(stderr, "pcscclient: large exchange failed: 0x%lX\n", static_cast<unsigned long>(rv));
        return 1;
    }
    if (reply.size() != TOKEN_REPLY_MAX || reply[reply.size() - 1] != 0 ||
        std::memcmp(reply.data(), data.data(), TOKEN_REPLY_MAX - 2) != 0) {
        std::fprintf(stderr, "pcscclient: large reply differs (%zu bytes)\n", reply.size());
        return 1;
    }
    std::printf("large ok: %zu-byte command, %zu-byte reply\n", TOKEN_HEADER + data.size(), reply.size());
    return 0;
}

int send(int argc, char **argv)
{
    std::vector<uint8_t> ins, data;
    if (argc < 1 || !parsehex(argv[0], ins) || ins.size() != 1 || (argc > 1 && !parsehex(argv[1], data))) {
        std::fprintf(stderr, "usage: pcscclient send INS [HEXDATA]\n");
        return 2;
    }
    session s;
    if (!open(s))
        return 1;
    std::vector<uint8_t> reply;
    LONG rv = transmit(s, ins[0], data, reply);
    if (rv != SCARD_S_SUCCESS) {
        std::printf("error=0x%lX\n", static_cast<unsigned long>(rv));
        return 1;
    }
    // A reply without its two status bytes has no result: say so instead of guessing one.
    size_t datalen = reply.size() >= 2 ? reply.size() - 2 : reply.size();
    if (reply.size() >= 2)
        std::printf("result=%02X reply=", reply.back());
    else
        std::printf("short reply=");
    for (size_t i = 0; i < datalen; ++i)
        std::printf("%02X", reply[i]);
    std::printf("\n");
    return 0;
}

int readers()
{
    session s;
    if (SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &s.context) != SCARD_S_SUCCESS)
        return 1;
    for (const std::string &name : prefixedreaders(s.context))
        std::printf("%s\n", name.c_str());
    return 0;
}

int http(int argc, char **argv)
{
    unsigned long piece = argc > 0 ? std::strtoul(argv[0], nullptr, 10) : 0;
    if (piece == 0 || piece > 16384) {
        std::fprintf(stderr, "usage: pcscclient http PIECE(1-16384) < request\n");
        return 2;
    }
    std::string request((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
    session s;
    if (!open(s))
        return 1;
    std::string reply;
    for (size_t pos = 0; pos < request.size(); pos += piece) {
        size_t n = std::min<size_t>(piece, request.size() - pos);
        std::vector<uint8_t> data(request.begin() + static_cast<long>(pos), request.begin() + static_cast<long>(pos + n));
        data.push_back(0); // channel id
        std::vector<uint8_t> r;
        LONG rv = transmit(s, INS_LOCAL_HTTP, data, r);
        if (rv != SCARD_S_SUCCESS || r.size() < 2) {
            std::fprintf(stderr, "pcscclient: exchange failed: 0x%lX\n", static_cast<unsigned long>(rv));
            return 1;
        }
        std::fprintf(stderr, "result=%02X\n", r.back());
        reply.append(r.begin(), r.end() - 2);
    }
    std::fwrite(reply.data(), 1, reply.size(), stdout);
    return 0;
}

int settings(int argc, char **argv)
{
    std::string which = argc > 0 ? argv[0] : "";
    if (which != "gate" && which != "aux")
        return 2;
    session s;
    if (!open(s))
        return 1;
    std::vector<uint8_t> data, r;
    uint8_t ins = INS_GET_AUX_SETTINGS;
    if (which == "gate") {
        ins = INS_GET_GATE_SETTINGS;
        uint32_t now = static_cast<uint32_t>(time(nullptr));
        data = {static_cast<uint8_t>(now), static_cast<uint8_t>(now >> 8), static_cast<uint8_t>(now >> 16),
                static_cast<uint8_t>(now >> 24), 3};
    }
    if (transmit(s, ins, data, r) != SCARD_S_SUCCESS || r.size() < 4 || r.back() != 0)
        return 1;
    size_t total = static_cast<size_t>(r[0]) << 8 | r[1];
    if (total != r.size() - 2)
        return std::fprintf(stderr, "block length %zu, reply %zu\n", total, r.size() - 2), 1;
    for (size_t pos = 2; pos + 2 <= total;) {
        size_t len = r[pos + 1];
        std::printf("%d=%.*s\n", r[pos], static_cast<int>(len), reinterpret_cast<const char *>(&r[pos + 2]));
        pos += 2 + len;
    }
    return 0;
}

int setproxy(int argc, char **argv)
{
    std::string text = argc > 0 ? argv[0] : "";
    if (text.size() > 190)
        return 2;
    std::vector<uint8_t> block = {0, static_cast<uint8_t>(4 + text.size()), ST_PROXY, static_cast<uint8_t>(text.size())};
    block.insert(block.end(), text.begin(), text.end());
    session s;
    if (!open(s))
        return 1;
    std::vector<uint8_t> r;
    if (transmit(s, INS_SET_SETTINGS, block, r) != SCARD_S_SUCCESS || r.size() < 2 || r.back() != 0)
        return 1;
    return 0;
}

int waitstate(int argc, char **argv)
{
    if (argc < 3)
        return 2;
    bool wantpresent = std::string(argv[0]) == "present";
    long ms = std::strtol(argv[2], nullptr, 10);
    SCARDCONTEXT context = 0;
    if (SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &context) != SCARD_S_SUCCESS)
        return 1;
    SCARD_READERSTATE st = {};
    st.szReader = argv[1];
    st.dwCurrentState = SCARD_STATE_UNAWARE;
    int result = 1;
    for (long waited = 0; waited <= ms; waited += 100) {
        LONG rv = SCardGetStatusChange(context, 100, &st, 1);
        if (rv != SCARD_S_SUCCESS && rv != SCARD_E_TIMEOUT)
            break;
        bool present = (st.dwEventState & SCARD_STATE_PRESENT) != 0;
        if (present == wantpresent) {
            result = 0;
            break;
        }
        st.dwCurrentState = st.dwEventState & ~SCARD_STATE_CHANGED;
    }
    SCardReleaseContext(context);
    if (result != 0)
        std::fprintf(stderr, "pcscclient: %s never became %s\n", argv[1], argv[0]);
    return result;
}

int hold(int argc, char **argv)
{
    if (argc < 1)
        return 2;
    session s;
    if (!open(s))
        return 1;
    std::vector<uint8_t> r;
    if (transmit(s, INS_PING, {}, r) != SCARD_S_SUCCESS)
        return std::fprintf(stderr, "pcscclient: first ping failed\n"), 1;
    pid_t pid = fork();
    if (pid == 0) {
        execvp(argv[0], argv);
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::fprintf(stderr, "pcscclient: the command failed\n"), 1;
    LONG seen = SCARD_S_SUCCESS;
    for (int i = 0; i < 50 && seen == SCARD_S_SUCCESS; ++i) {
        seen = transmit(s, INS_PING, {}, r);
        if (seen == SCARD_S_SUCCESS)
            usleep(50000);
    }
    std::printf("seen=0x%lX\n", static_cast<unsigned long>(seen));
    if (seen != static_cast<LONG>(SCARD_W_RESET_CARD) && seen != static_cast<LONG>(SCARD_W_REMOVED_CARD))
        return 1;
    DWORD protocol = 0;
    LONG rv = SCardReconnect(s.card, SCARD_SHARE_SHARED, SCARD_PROTOCOL_T1, SCARD_LEAVE_CARD, &protocol);
    if (rv != SCARD_S_SUCCESS || transmit(s, INS_PING, {}, r) != SCARD_S_SUCCESS || r.size() != 2 || r[1] != 0)
        return std::fprintf(stderr, "pcscclient: no ping after the event (0x%lX)\n", static_cast<unsigned long>(rv)), 1;
    std::printf("ping ok after the event\n");
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    std::string cmd = argc > 1 ? argv[1] : "";
    if (cmd == "ping")
        return ping();
    if (cmd == "large")
        return large();
    if (cmd == "send")
        return send(argc - 2, argv + 2);
    if (cmd == "readers")
        return readers();
    if (cmd == "http")
        return http(argc - 2, argv + 2);
    if (cmd == "settings")
        return settings(argc - 2, argv + 2);
    if (cmd == "setproxy")
        return setproxy(argc - 2, argv + 2);
    if (cmd == "wait")
        return waitstate(argc - 2, argv + 2);
    if (cmd == "hold")
        return hold(argc - 2, argv + 2);
    std::fprintf(stderr, "usage: pcscclient ping | large | send INS [HEXDATA] | readers | http PIECE |\n"
                         "       settings gate|aux | setproxy TEXT | wait present|absent READER MS | hold CMD...\n");
    return 2;
}
