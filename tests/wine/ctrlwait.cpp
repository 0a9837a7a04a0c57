// Waits for a console control event, the way a Windows console program learns that it is
// asked to stop, and says which one came: the bed's tests show that stopping the command
// WINE_RUN started (SIGINT, as tests/e2e/bedlib.sh stops a gateway) reaches the Windows
// program as Ctrl+C and that its exit status comes back.
//
//   ctrlwait SECONDS   prints "waiting", then "ctrl-c" (or the event's number) when an
//                      event comes and exits 0; exits 1 when none came in SECONDS
#include <windows.h>

#include <cstdio>
#include <cstdlib>

namespace {

HANDLE g_arrived = nullptr;
volatile LONG g_event = -1;

BOOL WINAPI onevent(DWORD event)
{
    InterlockedExchange(&g_event, static_cast<LONG>(event));
    SetEvent(g_arrived);
    return TRUE;
}

} // namespace

int main(int argc, char **argv)
{
    char *end = nullptr;
    const long seconds = argc == 2 ? std::strtol(argv[1], &end, 10) : 0;
    if (argc != 2 || *end != '\0' || seconds < 1 || seconds > 3600) {
        std::fputs("usage: ctrlwait SECONDS (1-3600)\n", stderr);
        return 2;
    }
    g_arrived = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (g_arrived == nullptr || !SetConsoleCtrlHandler(onevent, TRUE)) {
        std::fprintf(stderr, "ctrlwait: no control handler: error %lu\n", GetLastError());
        return 2;
    }
    std::puts("waiting");
    std::fflush(stdout);
    if (WaitForSingleObject(g_arrived, static_cast<DWORD>(seconds) * 1000) != WAIT_OBJECT_0) {
        std::puts("no event");
        return 1;
    }
    const LONG event = g_event;
    if (event == CTRL_C_EVENT)
        std::puts("ctrl-c");
    else
        std::printf("event %ld\n", event);
    return 0;
}
