// Drives the gateway's own tokendevice against the real PC/SC stack for the end-to-end
// tests, and plays the other PC/SC client that resets the card.
//
//   tokenprobe connect            prints the reader tokendevice chose; exit 1 when none
//   tokenprobe ping N             N INS_PING exchanges, each must answer 0
//   tokenprobe resets N           N times: another client resets the card, then one
//                                 INS_PING through tokendevice must answer 0
//   tokenprobe hold READER SECS   holds READER exclusively for SECS seconds (a reader that
//                                 refuses everyone else); prints "held" once it does
#include "common/tokenproto.h"
#include "gateway/token/tokendevice.h"

#include <PCSC/winscard.h>
#include <PCSC/wintypes.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

// Another PC/SC client: its own context, a shared connect and a reconnect that resets.
long resetcard(const char *reader)
{
    SCARDCONTEXT context = 0;
    LONG rv = SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &context);
    if (rv != SCARD_S_SUCCESS)
        return rv;
    SCARDHANDLE handle = 0;
    DWORD protocol = 0;
    rv = SCardConnect(context, reader, SCARD_SHARE_SHARED, SCARD_PROTOCOL_T1, &handle, &protocol);
    if (rv == SCARD_S_SUCCESS) {
        rv = SCardReconnect(handle, SCARD_SHARE_SHARED, SCARD_PROTOCOL_T1, SCARD_RESET_CARD, &protocol);
        SCardDisconnect(handle, SCARD_LEAVE_CARD);
    }
    SCardReleaseContext(context);
    return rv;
}

int hold(const char *reader, int seconds)
{
    SCARDCONTEXT context = 0;
    if (SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &context) != SCARD_S_SUCCESS)
        return 1;
    SCARDHANDLE handle = 0;
    DWORD protocol = 0;
    LONG rv = SCardConnect(context, reader, SCARD_SHARE_EXCLUSIVE, SCARD_PROTOCOL_T1, &handle, &protocol);
    if (rv != SCARD_S_SUCCESS) {
        std::fprintf(stderr, "tokenprobe: exclusive connect failed: 0x%lX\n", static_cast<unsigned long>(rv));
        return 1;
    }
    std::printf("held\n");
    std::fflush(stdout);
    sleep(static_cast<unsigned>(seconds));
    SCardDisconnect(handle, SCARD_LEAVE_CARD);
    SCardReleaseContext(context);
    return 0;
}

uint8_t ping(tokendevice &device)
{
    uint16_t none = 0;
    return device.exchange(INS_PING, nullptr, none, nullptr, 0);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: tokenprobe connect | ping N | resets N | hold READER SECS\n");
        return 2;
    }
    const std::string cmd = argv[1];
    if (cmd == "hold" && argc == 4)
        return hold(argv[2], std::atoi(argv[3]));

    tokendevice device;
    if (device.connecttoken() == 0) {
        std::fprintf(stderr, "tokenprobe: no token reader could be opened\n");
        return 1;
    }
    if (cmd == "connect") {
        std::printf("%s\n", device.readername());
        return 0;
    }
    const int count = argc > 2 ? std::atoi(argv[2]) : 1;
    for (int k = 0; k < count; ++k) {
        if (cmd == "resets") {
            const long rv = resetcard(device.readername());
            if (rv != SCARD_S_SUCCESS) {
                std::fprintf(stderr, "tokenprobe: reset %d by the other client failed: 0x%lX\n", k,
                             static_cast<unsigned long>(rv));
                return 1;
            }
        } else if (cmd != "ping") {
            std::fprintf(stderr, "tokenprobe: unknown command %s\n", cmd.c_str());
            return 2;
        }
        const uint8_t r = ping(device);
        if (r != 0) {
            std::fprintf(stderr, "tokenprobe: %s %d: INS_PING answered %u\n", cmd.c_str(), k, r);
            return 1;
        }
    }
    std::printf("%s %d ok\n", cmd.c_str(), count);
    device.disconnect();
    return 0;
}
