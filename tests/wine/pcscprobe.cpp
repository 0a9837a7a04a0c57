// Shows that a Windows program reaches the token through WinSCard: establishes a context,
// lists the readers, connects T=1 to the first whose name begins with "Corvalent KARVEX"
// and sends the ping the gateway sends, the 8-byte command header with instruction 0x11 and
// no data. The token must answer 90 00. Prints each step on stdout; a failure goes to
// stderr with the WinSCard code and its name.
//
//   pcscprobe      exit 0: the token answered; 1: no context or no reader list; 2: no
//                  reader, or none of the token's; 3: the connect failed (no card in the
//                  reader, say); 4: the transmit failed or the answer was not a ping's;
//                  5: it was given arguments (it takes none)
//
// Needs no project library, so it tests Wine's WinSCard and nothing of ours.
#include <windows.h>
#include <winscard.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

enum : int {
    PROBE_OK = 0,
    PROBE_NO_SERVICE = 1,
    PROBE_NO_READER = 2,
    PROBE_NO_CONNECT = 3,
    PROBE_BAD_ANSWER = 4,
    PROBE_USAGE = 5,
};

// The reader prefix and the ping as the gateway has them (common/tokenproto.h): class 0xDE,
// instruction, two zero bytes, data length and reply length wanted (both LE16, both 0).
constexpr char PROBE_READER_PREFIX[] = "Corvalent KARVEX";
constexpr BYTE PROBE_PING[] = {0xDE, 0x11, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};

struct codename {
    LONG code;
    const char *name;
};

// The codes a test bed can meet, by name, so a failure reads without a table at hand.
constexpr codename PROBE_CODES[] = {
    {static_cast<LONG>(SCARD_F_INTERNAL_ERROR), "SCARD_F_INTERNAL_ERROR"},
    {static_cast<LONG>(SCARD_E_INVALID_HANDLE), "SCARD_E_INVALID_HANDLE"},
    {static_cast<LONG>(SCARD_E_UNKNOWN_READER), "SCARD_E_UNKNOWN_READER"},
    {static_cast<LONG>(SCARD_E_TIMEOUT), "SCARD_E_TIMEOUT"},
    {static_cast<LONG>(SCARD_E_SHARING_VIOLATION), "SCARD_E_SHARING_VIOLATION"},
    {static_cast<LONG>(SCARD_E_NO_SMARTCARD), "SCARD_E_NO_SMARTCARD"},
    {static_cast<LONG>(SCARD_E_PROTO_MISMATCH), "SCARD_E_PROTO_MISMATCH"},
    {static_cast<LONG>(SCARD_E_NOT_TRANSACTED), "SCARD_E_NOT_TRANSACTED"},
    {static_cast<LONG>(SCARD_E_READER_UNAVAILABLE), "SCARD_E_READER_UNAVAILABLE"},
    {static_cast<LONG>(SCARD_E_NO_SERVICE), "SCARD_E_NO_SERVICE"},
    {static_cast<LONG>(SCARD_E_SERVICE_STOPPED), "SCARD_E_SERVICE_STOPPED"},
    {static_cast<LONG>(SCARD_E_NO_READERS_AVAILABLE), "SCARD_E_NO_READERS_AVAILABLE"},
    {static_cast<LONG>(SCARD_W_UNRESPONSIVE_CARD), "SCARD_W_UNRESPONSIVE_CARD"},
    {static_cast<LONG>(SCARD_W_UNPOWERED_CARD), "SCARD_W_UNPOWERED_CARD"},
    {static_cast<LONG>(SCARD_W_RESET_CARD), "SCARD_W_RESET_CARD"},
    {static_cast<LONG>(SCARD_W_REMOVED_CARD), "SCARD_W_REMOVED_CARD"},
};

const char *nameof(LONG code)
{
    for (const codename &c : PROBE_CODES)
        if (c.code == code)
            return c.name;
    return "unknown code";
}

int failed(int status, const char *step, LONG code)
{
    std::fprintf(stderr, "pcscprobe: %s: 0x%08lX %s\n", step, static_cast<unsigned long>(code), nameof(code));
    return status;
}

std::string hex(const BYTE *bytes, DWORD length)
{
    std::string out;
    char two[4];
    for (DWORD i = 0; i < length; ++i) {
        std::snprintf(two, sizeof two, i == 0 ? "%02x" : " %02x", bytes[i]);
        out += two;
    }
    return out;
}

// The first token reader of a multi-string listing, or an empty string; every reader is
// printed, so a failure shows what the service offered.
std::string tokenreader(const char *listing)
{
    std::string found;
    for (const char *name = listing; *name != '\0'; name += std::strlen(name) + 1) {
        std::printf("reader: %s\n", name);
        if (found.empty() && std::strncmp(name, PROBE_READER_PREFIX, sizeof PROBE_READER_PREFIX - 1) == 0)
            found = name;
    }
    return found;
}

int ping(SCARDCONTEXT context, const std::string &reader)
{
    SCARDHANDLE card = 0;
    DWORD protocol = 0;
    LONG rc = SCardConnectA(context, reader.c_str(), SCARD_SHARE_SHARED, SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1,
                            &card, &protocol);
    if (rc != SCARD_S_SUCCESS)
        return failed(PROBE_NO_CONNECT, ("connect " + reader).c_str(), rc);
    std::printf("connected: %s, protocol %s\n", reader.c_str(), protocol == SCARD_PROTOCOL_T1 ? "T=1" : "not T=1");
    int status = PROBE_OK;
    if (protocol != SCARD_PROTOCOL_T1) {
        std::fprintf(stderr, "pcscprobe: the card took protocol 0x%lX, not T=1\n", static_cast<unsigned long>(protocol));
        status = PROBE_BAD_ANSWER;
    } else {
        BYTE answer[258];
        DWORD received = sizeof answer;
        std::printf("sent: %s\n", hex(PROBE_PING, sizeof PROBE_PING).c_str());
        rc = SCardTransmit(card, SCARD_PCI_T1, PROBE_PING, sizeof PROBE_PING, nullptr, answer, &received);
        if (rc != SCARD_S_SUCCESS) {
            status = failed(PROBE_BAD_ANSWER, "transmit", rc);
        } else {
            std::printf("answer: %s\n", hex(answer, received).c_str());
            // Status word 90 00: the token's own success, result code 0 in the last byte.
            if (received != 2 || answer[0] != 0x90 || answer[1] != 0x00) {
                std::fprintf(stderr, "pcscprobe: a ping is answered 90 00, not this\n");
                status = PROBE_BAD_ANSWER;
            }
        }
    }
    SCardDisconnect(card, SCARD_LEAVE_CARD);
    return status;
}

} // namespace

int main(int argc, char **)
{
    if (argc != 1) {
        std::fputs("usage: pcscprobe (no arguments)\n", stderr);
        return PROBE_USAGE;
    }
    SCARDCONTEXT context = 0;
    LONG rc = SCardEstablishContext(SCARD_SCOPE_USER, nullptr, nullptr, &context);
    if (rc != SCARD_S_SUCCESS)
        return failed(PROBE_NO_SERVICE, "establish context", rc);
    std::printf("context: established\n");

    // Size first, then the listing: a reader that comes between the two makes the second
    // call fail with SCARD_E_INSUFFICIENT_BUFFER, which is reported like any other failure.
    DWORD length = 0;
    rc = SCardListReadersA(context, nullptr, nullptr, &length);
    std::string listing;
    if (rc == SCARD_S_SUCCESS) {
        listing.assign(length + 1, '\0');
        rc = SCardListReadersA(context, nullptr, listing.data(), &length);
    }
    int status = PROBE_OK;
    if (rc == static_cast<LONG>(SCARD_E_NO_READERS_AVAILABLE)) {
        status = failed(PROBE_NO_READER, "list readers", rc);
    } else if (rc != SCARD_S_SUCCESS) {
        status = failed(PROBE_NO_SERVICE, "list readers", rc);
    } else {
        const std::string reader = tokenreader(listing.c_str());
        if (reader.empty()) {
            std::fprintf(stderr, "pcscprobe: no reader whose name begins with \"%s\"\n", PROBE_READER_PREFIX);
            status = PROBE_NO_READER;
        } else {
            status = ping(context, reader);
            if (status == PROBE_OK)
                std::printf("ping: answered\n");
        }
    }
    SCardReleaseContext(context);
    return status;
}
