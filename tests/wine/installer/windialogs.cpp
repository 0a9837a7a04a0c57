// certinstaller.exe's dialogs, in-process, against the real gateway and token (the Windows
// bed): types the PIN, chooses the account, presses "Выполнить" and answers every window
// the run opens as a user would (details, the copy, back, then "ОК"). Prints what the user
// saw to standard error, in UTF-8, in the lines tests/e2e/installer/installerdialogs prints
// on Linux (standard output has the installer's own diagnostic lines, in Windows-1251):
//   message: <text>          for every message box
//   summary: <text>          the summary of the results dialogs
//   clipboard:               followed by the clipboard's text after "Копировать в буфер"
//   closed                   when the main dialog closed at the end
//
//   windialogs.exe PIN ACCOUNT [words...]   (run in the bundle's folder)
#include "certinstallerids.h"
#include "installer/api/lumekotlsapi.h"
#include "installer/app/win32/ccertinstallerdlg.h"
#include "tests/unit/installer/app/win32/windowdriver.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <thread>

using namespace windowdriver;

namespace {

void say(const std::wstring &text)
{
    std::fputs((utf8(text) + "\n").c_str(), stderr);
    std::fflush(stderr);
}

struct found {
    std::set<HWND> *seen;
    HWND window = nullptr;
};

BOOL CALLBACK newdialog(HWND window, LPARAM context)
{
    auto *f = reinterpret_cast<found *>(context);
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    wchar_t name[16] = {};
    GetClassNameW(window, name, 16);
    if (pid != GetCurrentProcessId() || !IsWindowVisible(window) || std::wstring(name) != L"#32770" ||
        f->seen->count(window) != 0)
        return TRUE;
    f->window = window;
    return FALSE;
}

// Answers the windows of the run until the main dialog is gone, as the Linux twin does. A
// run that stops after a message box leaves the main dialog open: then "Выход", and stopped.
void user(HWND main, const std::atomic<bool> &ended, std::atomic<bool> &stopped)
{
    std::set<HWND> seen{main};
    int shortshown = 0;
    while (!ended) {
        found f{&seen};
        EnumWindows(newdialog, reinterpret_cast<LPARAM>(&f));
        if (f.window == nullptr) {
            Sleep(20);
            continue;
        }
        HWND w = f.window;
        seen.insert(w);
        Sleep(100);
        std::wstring caption = text(w);
        if (caption == L"certinstaller") {
            std::wstring shown;
            for (const auto &t : childtexts(w))
                if (!t.empty() && t != L"OK" && t != W("ОК"))
                    shown = t;
            say(L"message: " + shown);
            PostMessageW(w, WM_COMMAND, IDOK, 0);
            waitgone(w);
            found next{&seen};
            for (int k = 0; k < 500 && next.window == nullptr && !ended; ++k) {
                Sleep(20);
                EnumWindows(newdialog, reinterpret_cast<LPARAM>(&next));
            }
            if (next.window == nullptr && !ended && IsWindowVisible(main)) {
                stopped = true;
                PostMessageW(main, WM_COMMAND, IDCANCEL, 0);
            }
            continue;
        } else if (GetDlgItem(w, IDC_COPY) != nullptr) {
            emptyclipboard();
            click(w, IDC_COPY);
            Sleep(300);
            say(L"clipboard:\n" + clipboardtext());
            click(w, IDOK);
        } else if (shortshown++ == 0) {
            say(L"summary: " + itemtext(w, IDC_RESULTTEXT));
            click(w, IDOK);
        } else {
            click(w, IDCANCEL);
        }
        waitgone(w);
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: windialogs PIN ACCOUNT [words...]\n");
        return 2;
    }
    std::string pin = argv[1];
    int account = std::atoi(argv[2]);
    std::string commandline;
    for (int k = 3; k < argc; ++k)
        commandline += (k > 3 ? " " : "") + std::string(argv[k]);

    CcertinstallerDlg dialog(commandline, [] { return std::unique_ptr<TokenWebApi>(new LumekoTlsApi()); });
    std::atomic<bool> ended{false};
    std::atomic<bool> stopped{false};
    std::thread driver([&] {
        HWND main = waitdialog(W("Установка сертификатов"), 60000);
        if (main == nullptr) {
            say(L"no main dialog");
            std::exit(1);
        }
        SetDlgItemTextW(main, IDC_PIN, W(pin.c_str()).c_str());
        for (HWND child = GetWindow(main, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
            wchar_t name[32] = {};
            GetClassNameW(child, name, 32);
            if (std::wstring(name) == L"ComboBox")
                SendMessageW(child, CB_SETCURSEL, static_cast<WPARAM>(account - 1), 0);
        }
        click(main, IDOK);
        user(main, ended, stopped);
    });
    // A run that never ends is a failure, not a hang.
    std::thread watchdog([&] {
        for (int k = 0; k < 1800 && !ended; ++k)
            Sleep(100);
        if (!ended) {
            say(L"timeout");
            std::exit(1);
        }
    });
    dialog.runmodal(nullptr);
    ended = true;
    driver.join();
    watchdog.join();
    if (stopped)
        return 1;
    say(L"closed");
    return 0;
}
