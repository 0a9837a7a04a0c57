// windriver.exe: drives another program's windows from outside, as a user would, and says
// what they hold: found by class and caption, their controls read by id (class, enabled,
// checked, text), texts set, buttons clicked, menu and tray messages posted. No pixels are
// looked at. One command a run; output UTF-8 on standard output.
//
// Wine keeps a menu inside its process: another process cannot read an open menu's items.
// So the items are read from the program's own menu resource (what it loads for each
// right-click), and the open menu is driven by keys, its command reaching the window as the
// user's would.
//
//   windriver find CAPTION [MS [ID]]    a visible dialog with that caption (and a control ID,
//                                       which tells two boxes of one caption apart): its controls
//   windriver gone CAPTION [MS [ID]]    waits until no such dialog is visible
//   windriver main [MS]                 the gateway's main window: visible or hidden
//   windriver settext CAPTION ID TEXT   sets a control's text (of the dialog that has ID)
//   windriver click CAPTION ID          clicks a button (posted: a box it opens does not block us)
//   windriver focus CAPTION             which control of the dialog has the focus, and its selection
//   windriver tray EVENT                posts the tray callback (rbuttonup, lbuttondblclk, lbuttonup)
//   windriver menu [MS]                 waits for a pop-up menu to be open
//   windriver menukey KEY...            keys to the open pop-up menu (down, up, return, escape)
//   windriver resmenu EXE ID            the first pop-up of menu resource ID in EXE: its items
//   windriver resstring EXE ID          string resource ID of EXE
//   windriver resversion EXE            EXE's version resource: the file and product versions
//   windriver resmanifest EXE           EXE's manifest (resource 1 of RT_MANIFEST), as it is
//   windriver command ID                posts WM_COMMAND ID to the main window
//   windriver syscommand ID             posts WM_SYSCOMMAND ID to the main window
//   windriver rect CAPTION|-menu        where a visible dialog (or the open pop-up menu) is
//                                       on the screen: x y width height
//   windriver windows                   every top-level window: class, visible, caption
//   windriver choose CAPTION INDEX      chooses entry INDEX (from 0) of the dialog's first list box
//   windriver clipboard | emptyclipboard  the clipboard's text (CF_UNICODETEXT), or emptied
//   windriver start EXE [ARG...]        starts a program and goes on (an argument is quoted
//                                       only when it holds a blank or is empty)
//   windriver startout FILE EXE [ARG...]  the same, its standard output and error going to FILE
//   windriver wait [MS [K]] | waitfirst [MS]  waits for the latest (Kth, first) program started: "exit N"
//   windriver sleep MS
//   windriver connect PORT              whether 127.0.0.1:PORT takes a connection: open, closed
//   windriver get URL                   an http://localhost:PORT/... page through 127.0.0.1: its
//                                       status line (the gateway's owner check wants a Windows
//                                       program of its user behind a connection)
//   windriver script FILE               the commands of a file, in one run (see runscript)
//
// Exit status: 0 done, 1 not found in time (or refused), 2 wrong usage.
#include <winsock2.h>
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

namespace {

constexpr UINT TRAY_CALLBACK = WM_APP + 450;
constexpr int MAIN_FIRST_FIELD = 1004;
constexpr DWORD DEFAULT_WAIT_MS = 10000;

void out(const std::wstring &text)
{
    int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(), n, nullptr, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), stdout);
    std::fflush(stdout);
}

// Line ends inside a text shown as \n, so one control stays one line.
std::wstring escaped(const std::wstring &text)
{
    std::wstring shown;
    for (wchar_t c : text) {
        if (c == L'\n')
            shown += L"\\n";
        else if (c == L'\r')
            shown += L"\\r";
        else if (c == L'\t')
            shown += L"\\t";
        else
            shown += c;
    }
    return shown;
}

std::wstring textof(HWND window)
{
    // WM_GETTEXT crosses processes (GetWindowTextW does not read another's controls).
    wchar_t buffer[4096] = {};
    DWORD_PTR copied = 0;
    if (!SendMessageTimeoutW(window, WM_GETTEXT, 4096, reinterpret_cast<LPARAM>(buffer), SMTO_ABORTIFHUNG, 2000, &copied))
        return {};
    return std::wstring(buffer, copied);
}

std::wstring classof(HWND window)
{
    wchar_t name[256] = {};
    GetClassNameW(window, name, 256);
    return name;
}

struct search {
    const wchar_t *classname;
    const wchar_t *caption; // null: any
    bool visibleonly;
    int needchild; // 0: none needed
    HWND found = nullptr;
};

BOOL CALLBACK lookat(HWND window, LPARAM data)
{
    auto *s = reinterpret_cast<search *>(data);
    if (s->visibleonly && !IsWindowVisible(window))
        return TRUE;
    if (classof(window) != s->classname)
        return TRUE;
    if (s->caption != nullptr && textof(window) != s->caption)
        return TRUE;
    if (s->needchild != 0 && GetDlgItem(window, s->needchild) == nullptr)
        return TRUE;
    s->found = window;
    return FALSE;
}

HWND waitfor(search s, DWORD ms)
{
    DWORD start = GetTickCount();
    while (true) {
        s.found = nullptr;
        EnumWindows(lookat, reinterpret_cast<LPARAM>(&s));
        if (s.found != nullptr || GetTickCount() - start >= ms)
            return s.found;
        Sleep(100);
    }
}

HWND dialogby(const wchar_t *caption, DWORD ms, int needchild = 0)
{
    return waitfor({L"#32770", caption, true, needchild}, ms);
}

int idarg(int argc, wchar_t **argv, int at)
{
    return argc > at ? static_cast<int>(std::wcstol(argv[at], nullptr, 10)) : 0;
}

HWND mainwindow(DWORD ms)
{
    return waitfor({L"#32770", L"tokengate", false, MAIN_FIRST_FIELD}, ms);
}

BOOL CALLBACK listchild(HWND child, LPARAM)
{
    // Only the dialog's own controls, not those of a control's children.
    int id = GetDlgCtrlID(child);
    std::wstring kind = classof(child);
    LRESULT check = SendMessageW(child, BM_GETCHECK, 0, 0);
    bool isbutton = _wcsicmp(kind.c_str(), L"Button") == 0;
    wchar_t line[64];
    std::swprintf(line, 64, L"%d\t", id);
    out(std::wstring(line) + kind + L"\t" + (IsWindowEnabled(child) ? L"enabled" : L"disabled") + L"\t" +
        (isbutton ? (check == BST_CHECKED ? L"checked" : L"unchecked") : L"-") + L"\t" + escaped(textof(child)) +
        L"\n");
    return TRUE;
}

DWORD waitarg(int argc, wchar_t **argv, int at)
{
    return argc > at ? static_cast<DWORD>(std::wcstoul(argv[at], nullptr, 10)) : DEFAULT_WAIT_MS;
}

int listmenu(HMENU menu)
{
    int count = GetMenuItemCount(menu);
    if (count < 0)
        return 1;
    for (int i = 0; i < count; ++i) {
        wchar_t text[256] = {};
        GetMenuStringW(menu, static_cast<UINT>(i), text, 256, MF_BYPOSITION);
        UINT id = GetMenuItemID(menu, i);
        wchar_t line[64];
        std::swprintf(line, 64, L"%d\t", id == static_cast<UINT>(-1) ? -1 : static_cast<int>(id));
        out(std::wstring(line) + escaped(text) + L"\n");
    }
    return 0;
}

BOOL CALLBACK listwindow(HWND window, LPARAM)
{
    out(classof(window) + L"\t" + (IsWindowVisible(window) ? L"visible" : L"hidden") + L"\t" +
        escaped(textof(window)) + L"\n");
    return TRUE;
}

int usage()
{
    std::fputs("usage: windriver find|gone|main|settext|click|focus|tray|menu|menukey|resmenu|resstring|resversion|resmanifest|command|syscommand|rect|windows|choose|clipboard|emptyclipboard|start|startout|wait|waitfirst|sleep|connect|get|script ...\n", stderr);
    return 2;
}

// The programs "start" started, the latest last.
std::vector<HANDLE> started;

int runcommand(int argc, wchar_t **argv);

// Runs the commands of a UTF-8 file, one a line, its words separated by tabs (so that a
// text may hold blanks), lines starting with # skipped. Each command's output follows a
// line "> command" and ends with a line "= status". Stops at the first command that fails
// unless its line starts with "?". The command line is shown with blanks between its words.
int runscript(const wchar_t *path)
{
    FILE *file = _wfopen(path, L"rb");
    if (file == nullptr)
        return 2;
    std::string bytes;
    char chunk[4096];
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, file)) > 0;)
        bytes.append(chunk, n);
    std::fclose(file);
    int wide = MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    std::wstring text(static_cast<std::size_t>(wide), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), text.data(), wide);
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find(L'\n', at);
        std::wstring line = text.substr(at, end == std::wstring::npos ? std::wstring::npos : end - at);
        at = end == std::wstring::npos ? text.size() : end + 1;
        if (!line.empty() && line.back() == L'\r')
            line.pop_back();
        if (line.empty() || line[0] == L'#')
            continue;
        bool mayfail = line[0] == L'?';
        if (mayfail)
            line.erase(0, 1);
        std::vector<std::wstring> words{L"windriver"};
        for (std::size_t from = 0;;) {
            std::size_t tab = line.find(L'\t', from);
            words.push_back(line.substr(from, tab == std::wstring::npos ? std::wstring::npos : tab - from));
            if (tab == std::wstring::npos)
                break;
            from = tab + 1;
        }
        std::vector<wchar_t *> argv;
        for (std::wstring &word : words)
            argv.push_back(word.data());
        std::wstring shown = line;
        for (wchar_t &c : shown)
            c = c == L'\t' ? L' ' : c;
        out(L"> " + shown + L"\n");
        int status = runcommand(static_cast<int>(argv.size()), argv.data());
        out(L"= " + std::to_wstring(status) + L"\n");
        if (status != 0 && !mayfail)
            return status;
    }
    return 0;
}

int runcommand(int argc, wchar_t **argv)
{
    if (argc < 2)
        return usage();
    std::wstring verb = argv[1];
    if (verb == L"find" && argc >= 3) {
        HWND dialog = dialogby(argv[2], waitarg(argc, argv, 3), idarg(argc, argv, 4));
        if (dialog == nullptr)
            return 1;
        EnumChildWindows(dialog, listchild, 0);
        return 0;
    }
    if (verb == L"gone" && argc >= 3) {
        DWORD ms = waitarg(argc, argv, 3), start = GetTickCount();
        while (dialogby(argv[2], 0, idarg(argc, argv, 4)) != nullptr) {
            if (GetTickCount() - start >= ms)
                return 1;
            Sleep(100);
        }
        return 0;
    }
    if (verb == L"main") {
        HWND window = mainwindow(waitarg(argc, argv, 2));
        if (window == nullptr)
            return 1;
        out(IsWindowVisible(window) ? L"visible\n" : L"hidden\n");
        return 0;
    }
    if ((verb == L"settext" && argc == 5) || (verb == L"click" && argc == 4)) {
        int id = idarg(argc, argv, 3);
        HWND dialog = dialogby(argv[2], DEFAULT_WAIT_MS, id);
        HWND control = dialog == nullptr ? nullptr : GetDlgItem(dialog, id);
        if (control == nullptr)
            return 1;
        if (verb == L"click")
            return PostMessageW(control, BM_CLICK, 0, 0) ? 0 : 1;
        DWORD_PTR ignored = 0;
        return SendMessageTimeoutW(control, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(argv[4]), SMTO_ABORTIFHUNG, 2000,
                                   &ignored)
                   ? 0
                   : 1;
    }
    if (verb == L"focus" && argc == 3) {
        HWND dialog = dialogby(argv[2], DEFAULT_WAIT_MS);
        if (dialog == nullptr)
            return 1;
        GUITHREADINFO info{};
        info.cbSize = sizeof info;
        if (!GetGUIThreadInfo(GetWindowThreadProcessId(dialog, nullptr), &info) || info.hwndFocus == nullptr)
            return 1;
        DWORD from = 0, to = 0;
        SendMessageW(info.hwndFocus, EM_GETSEL, reinterpret_cast<WPARAM>(&from), reinterpret_cast<LPARAM>(&to));
        wchar_t line[96];
        std::swprintf(line, 96, L"%d\t%lu\t%lu\n", GetDlgCtrlID(info.hwndFocus), from, to);
        out(line);
        return 0;
    }
    if (verb == L"tray" && argc == 3) {
        std::wstring event = argv[2];
        UINT mouse = event == L"rbuttonup" ? WM_RBUTTONUP : event == L"lbuttondblclk" ? WM_LBUTTONDBLCLK
                     : event == L"lbuttonup"                                       ? WM_LBUTTONUP
                                                                                   : 0;
        HWND window = mainwindow(DEFAULT_WAIT_MS);
        if (mouse == 0)
            return usage();
        return window != nullptr && PostMessageW(window, TRAY_CALLBACK, 1, mouse) ? 0 : 1;
    }
    if (verb == L"menu") {
        return waitfor({L"#32768", nullptr, true, 0}, waitarg(argc, argv, 2)) != nullptr ? 0 : 1;
    }
    if (verb == L"menukey" && argc >= 3) {
        HWND popup = waitfor({L"#32768", nullptr, true, 0}, DEFAULT_WAIT_MS);
        if (popup == nullptr)
            return 1;
        for (int i = 2; i < argc; ++i) {
            std::wstring key = argv[i];
            WPARAM code = key == L"down" ? VK_DOWN : key == L"up" ? VK_UP : key == L"return" ? VK_RETURN
                          : key == L"escape"                                       ? VK_ESCAPE
                                                                                   : 0;
            if (code == 0)
                return usage();
            PostMessageW(popup, WM_KEYDOWN, code, 0);
            PostMessageW(popup, WM_KEYUP, code, 0);
            Sleep(150);
        }
        return 0;
    }
    if ((verb == L"resmenu" || verb == L"resstring") && argc == 4) {
        HMODULE program = LoadLibraryExW(argv[2], nullptr, LOAD_LIBRARY_AS_DATAFILE);
        if (program == nullptr)
            return 1;
        UINT id = static_cast<UINT>(std::wcstoul(argv[3], nullptr, 10));
        if (verb == L"resstring") {
            wchar_t text[512] = {};
            int n = LoadStringW(program, id, text, 512);
            if (n <= 0)
                return 1;
            out(escaped(std::wstring(text, static_cast<std::size_t>(n))) + L"\n");
            return 0;
        }
        HMENU menu = LoadMenuW(program, MAKEINTRESOURCEW(id));
        return menu == nullptr ? 1 : listmenu(GetSubMenu(menu, 0));
    }
    if ((verb == L"command" || verb == L"syscommand") && argc == 3) {
        HWND window = mainwindow(DEFAULT_WAIT_MS);
        UINT message = verb == L"command" ? WM_COMMAND : WM_SYSCOMMAND;
        return window != nullptr && PostMessageW(window, message, std::wcstoul(argv[2], nullptr, 10), 0) ? 0 : 1;
    }
    if (verb == L"resversion" && argc == 3) {
        DWORD ignored = 0;
        DWORD size = GetFileVersionInfoSizeW(argv[2], &ignored);
        std::vector<BYTE> data(size);
        VS_FIXEDFILEINFO *fixed = nullptr;
        UINT length = 0;
        if (size == 0 || !GetFileVersionInfoW(argv[2], 0, size, data.data()) ||
            !VerQueryValueW(data.data(), L"\\", reinterpret_cast<void **>(&fixed), &length) || fixed == nullptr)
            return 1;
        wchar_t line[128];
        std::swprintf(line, 128, L"file %u.%u.%u.%u\n", HIWORD(fixed->dwFileVersionMS), LOWORD(fixed->dwFileVersionMS),
                      HIWORD(fixed->dwFileVersionLS), LOWORD(fixed->dwFileVersionLS));
        out(line);
        for (const wchar_t *name : {L"FileVersion", L"ProductVersion", L"ProductName", L"OriginalFilename"}) {
            wchar_t *value = nullptr;
            std::wstring key = std::wstring(L"\\StringFileInfo\\041904b0\\") + name;
            if (VerQueryValueW(data.data(), key.c_str(), reinterpret_cast<void **>(&value), &length) && value != nullptr)
                out(std::wstring(name) + L" " + value + L"\n");
        }
        return 0;
    }
    if (verb == L"resmanifest" && argc == 3) {
        HMODULE program = LoadLibraryExW(argv[2], nullptr, LOAD_LIBRARY_AS_DATAFILE);
        // RT_MANIFEST is 24; the header's macro is the ANSI form here.
        HRSRC found = program == nullptr ? nullptr : FindResourceW(program, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
        HGLOBAL loaded = found == nullptr ? nullptr : LoadResource(program, found);
        const char *text = loaded == nullptr ? nullptr : static_cast<const char *>(LockResource(loaded));
        if (text == nullptr)
            return 1;
        std::fwrite(text, 1, SizeofResource(program, found), stdout);
        std::fflush(stdout);
        return 0;
    }
    if (verb == L"rect" && argc == 3) {
        bool menu = std::wstring(argv[2]) == L"-menu";
        HWND window = menu ? waitfor({L"#32768", nullptr, true, 0}, DEFAULT_WAIT_MS) : dialogby(argv[2], DEFAULT_WAIT_MS);
        RECT r{};
        if (window == nullptr || !GetWindowRect(window, &r))
            return 1;
        wchar_t line[96];
        std::swprintf(line, 96, L"%ld %ld %ld %ld\n", r.left, r.top, r.right - r.left, r.bottom - r.top);
        out(line);
        return 0;
    }
    if (verb == L"choose" && argc == 4) {
        HWND dialog = dialogby(argv[2], DEFAULT_WAIT_MS);
        HWND list = dialog == nullptr ? nullptr : FindWindowExW(dialog, nullptr, L"ComboBox", nullptr);
        if (list == nullptr)
            return 1;
        WPARAM index = std::wcstoul(argv[3], nullptr, 10);
        DWORD_PTR chosen = 0;
        // CB_SETCURSEL sends no notification: the dialog reads the list when it runs.
        return SendMessageTimeoutW(list, CB_SETCURSEL, index, 0, SMTO_ABORTIFHUNG, 2000, &chosen) &&
                       chosen == index
                   ? 0
                   : 1;
    }
    if (verb == L"clipboard" || verb == L"emptyclipboard") {
        if (!OpenClipboard(nullptr))
            return 1;
        int status = 0;
        if (verb == L"emptyclipboard") {
            status = EmptyClipboard() ? 0 : 1;
        } else {
            HANDLE data = GetClipboardData(CF_UNICODETEXT);
            const wchar_t *text = data == nullptr ? nullptr : static_cast<const wchar_t *>(GlobalLock(data));
            if (text == nullptr) {
                status = 1;
            } else {
                std::wstring copied = text;
                GlobalUnlock(data);
                out(copied + L"\n");
            }
        }
        CloseClipboard();
        return status;
    }
    if ((verb == L"start" && argc >= 3) || (verb == L"startout" && argc >= 4)) {
        // The program in quotes, then its arguments as a shortcut or batch file gives them:
        // quoted only when they hold a blank or are empty. Both programs compare or split the
        // text after their name themselves, so a quoted "/silent" is not the switch.
        int first = verb == L"start" ? 2 : 3;
        std::wstring commandline = L"\"" + std::wstring(argv[first]) + L"\"";
        for (int i = first + 1; i < argc; ++i) {
            std::wstring word = argv[i];
            bool quote = word.empty() || word.find_first_of(L" \t") != std::wstring::npos;
            commandline += quote ? L" \"" + word + L"\"" : L" " + word;
        }
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        HANDLE output = INVALID_HANDLE_VALUE;
        if (verb == L"startout") {
            SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
            output = CreateFileW(argv[2], GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited, CREATE_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
            if (output == INVALID_HANDLE_VALUE)
                return 1;
            startup.dwFlags = STARTF_USESTDHANDLES;
            startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
            startup.hStdOutput = output;
            startup.hStdError = output;
        }
        PROCESS_INFORMATION process{};
        BOOL made = CreateProcessW(argv[first], commandline.data(), nullptr, nullptr, output != INVALID_HANDLE_VALUE,
                                   0, nullptr, nullptr, &startup, &process);
        if (output != INVALID_HANDLE_VALUE)
            CloseHandle(output);
        if (!made)
            return 1;
        CloseHandle(process.hThread);
        started.push_back(process.hProcess);
        return 0;
    }
    if ((verb == L"wait" || verb == L"waitfirst") && argc >= 2) {
        // The latest program started (or the first; "wait MS K" the Kth), until it ends: its
        // exit code.
        if (started.empty())
            return 1;
        HANDLE process = verb == L"wait" ? started.back() : started.front();
        if (verb == L"wait" && argc >= 4) {
            std::size_t nth = static_cast<std::size_t>(_wtoi(argv[3]));
            if (nth < 1 || nth > started.size())
                return 1;
            process = started[nth - 1];
        }
        if (WaitForSingleObject(process, waitarg(argc, argv, 2)) != WAIT_OBJECT_0)
            return 1;
        DWORD code = 0;
        GetExitCodeProcess(process, &code);
        out(L"exit " + std::to_wstring(code) + L"\n");
        return 0;
    }
    if ((verb == L"connect" && argc == 3) || (verb == L"get" && argc == 3)) {
        std::wstring target = argv[2];
        std::wstring path = L"/";
        unsigned long port = 0;
        if (verb == L"get") {
            // http://localhost:PORT/path or http://127.0.0.1:PORT/path
            std::size_t colon = target.find(L':', 7), slash = target.find(L'/', 7);
            if (target.rfind(L"http://", 0) != 0 || colon == std::wstring::npos)
                return usage();
            port = std::wcstoul(target.c_str() + colon + 1, nullptr, 10);
            if (slash != std::wstring::npos)
                path = target.substr(slash);
        } else {
            port = std::wcstoul(target.c_str(), nullptr, 10);
        }
        WSADATA data;
        if (WSAStartup(MAKEWORD(2, 2), &data) != 0)
            return 1;
        SOCKET sock = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<u_short>(port));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bool open = sock != INVALID_SOCKET && connect(sock, reinterpret_cast<sockaddr *>(&to), sizeof to) == 0;
        if (verb == L"connect") {
            if (sock != INVALID_SOCKET)
                closesocket(sock);
            out(open ? L"open\n" : L"closed\n");
            return 0;
        }
        if (!open)
            return 1;
        DWORD limit = 30000;
        setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char *>(&limit), sizeof limit);
        std::string request = "GET ";
        for (wchar_t c : path)
            request += static_cast<char>(c); // an address of ASCII characters
        request += " HTTP/1.1\r\nHost: localhost:" + std::to_string(port) + "\r\nConnection: close\r\n\r\n";
        send(sock, request.data(), static_cast<int>(request.size()), 0);
        std::string reply;
        char chunk[4096];
        for (int n; reply.find("\r\n") == std::string::npos && (n = recv(sock, chunk, sizeof chunk, 0)) > 0;)
            reply.append(chunk, static_cast<std::size_t>(n));
        closesocket(sock);
        std::size_t end = reply.find("\r\n");
        if (end == std::string::npos)
            return 1;
        std::fwrite(reply.data(), 1, end, stdout);
        std::fputs("\n", stdout);
        std::fflush(stdout);
        return 0;
    }
    if (verb == L"sleep" && argc == 3) {
        Sleep(waitarg(argc, argv, 2));
        return 0;
    }
    if (verb == L"windows") {
        EnumWindows(listwindow, 0);
        return 0;
    }
    return usage();
}

} // namespace

int wmain(int argc, wchar_t **argv)
{
    if (argc == 3 && std::wstring(argv[1]) == L"script")
        return runscript(argv[2]);
    return runcommand(argc, argv);
}
