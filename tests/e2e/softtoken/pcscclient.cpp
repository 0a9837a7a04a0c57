// A small PC/SC client for the end-to-end tests: finds the token's reader by its name
// prefix, as the gateway does, and exchanges commands with the card.
//
//   pcscclient ping                  INS_PING must answer result 0
//   pcscclient large                 a 16904-byte command and a 16896-byte reply, compared
//   pcscclient send INS [HEXDATA]    prints "result=XX reply=HEX"
//   pcscclient readers               prints the readers whose name has the prefix
#include "common/tokenproto.h"

#include <PCSC/winscard.h>
#include <PCSC/wintypes.h>

#include <cstdio>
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
    std::printf("result=%02X reply=", reply.size() >= 2 ? reply.back() : 0xFF);
    for (size_t i = 0; i + 2 < reply.size() + (reply.size() < 2 ? 2 : 0) && i < reply.size(); ++i)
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
    std::fprintf(stderr, "usage: pcscclient ping | large | send INS [HEXDATA] | readers\n");
    return 2;
}
