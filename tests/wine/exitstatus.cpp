// Exits with the status given as its argument, so the Windows build can show that a program
// failing under Wine reaches ctest as a failure (scripts/wine-run passes the status on).
#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fputs("usage: exitstatus STATUS\n", stderr);
        return 2;
    }
    char *end = nullptr;
    long status = std::strtol(argv[1], &end, 10);
    if (*end != '\0' || status < 0 || status > 255) {
        std::fprintf(stderr, "exitstatus: no status 0-255: %s\n", argv[1]);
        return 2;
    }
    char line[64];
    std::snprintf(line, sizeof line, "exiting with %ld\n", status);
    std::fputs(line, stdout);
    return static_cast<int>(status);
}
