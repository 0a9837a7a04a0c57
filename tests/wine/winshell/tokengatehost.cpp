// tokengatehost.exe: tokengate.exe's main window, tray icon, menu and dialogs as they are
// (gateway/winshell), over a token that keeps its settings block (settingstoken.h), so that
// the GUI tests run where no card reader is: Wine 8's WinSCard is only stubs. No network
// thread runs.
//
//   tokengatehost LOG [PROXYTEXT]
//
// PROXYTEXT ("host:port" or "host:port;login:password") is the proxy entry the token holds
// at the start. LOG gets, when the main window has ended: "tray added" or "tray refused",
// one line "set XX XX ..." per block the proxy dialog stored, and "tip TEXT" (the tooltip
// last given, line ends as \n).
#include "gateway/shellcore/shelltext.h"
#include "gateway/token/settingsloader.h"
#include "gateway/winshell/tokengatedlg.h"
#include "tests/wine/winshell/settingstoken.h"

#include <commctrl.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace {

std::string escaped(const std::string &text)
{
    std::string shown;
    for (char c : text)
        shown += c == '\n' ? std::string("\\n") : std::string(1, c);
    return shown;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2 || argc > 3) {
        std::fputs("usage: tokengatehost LOG [PROXYTEXT]\n", stderr);
        return 2;
    }
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES};
    InitCommonControlsEx(&controls);
    settingstoken token(argc == 3 ? argv[2] : "");
    loadgatesettings(token, true);

    bool traywasadded = false;
    std::string lasttip;
    {
        CtokengateDlg window(token, [] {}, false);
        window.runmodal(nullptr);
        traywasadded = window.tray().everadded();
        lasttip = u16toutf8(window.tray().tip());
    }

    std::ofstream log(argv[1], std::ios::binary);
    log << (traywasadded ? "tray added\n" : "tray refused\n");
    for (const std::vector<uint8_t> &block : token.storedblocks()) {
        log << "set";
        for (uint8_t value : block) {
            char hex[4];
            std::snprintf(hex, sizeof hex, " %02X", value);
            log << hex;
        }
        log << "\n";
    }
    log << "tip " << escaped(lasttip) << "\n";
    return 0;
}
