// The platform layer's Windows back end where Windows differs from Linux: drive letters and
// their types, the system's time zone, the named mutex, Windows-1251 names on a UTF-16 file
// system, drive-letter paths, the registry's browser command, console quit requests and
// the command line a started program splits again.
#include "common/codepage.h"
#include "common/files.h"
#include "common/instancelock.h"
#include "common/mediaroots.h"
#include "common/pcsc.h"
#include "common/process.h"
#include "common/sysclock.h"
#include "common/win32/commandline.h"
#include "common/win32/drivelist.h"
#include "common/win32/wintext.h"

#include <windows.h>

#include <shellapi.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <thread>

namespace {

using cp1251::lit;

// Run as a started program (see startdetached below): records its one argument, its
// working directory and whether it has a standard output in "record.txt" there, and ends.
const bool CHILD_RUN = [] {
    int count = 0;
    wchar_t **argv = CommandLineToArgvW(GetCommandLineW(), &count);
    if (argv == nullptr || count != 2 || std::wstring(argv[1]).rfind(L"--recordstart", 0) != 0)
        return false;
    wchar_t here[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, here);
    std::wstring record = std::wstring(argv[1]) + L"\n" + here + L"\n" +
                          (GetStdHandle(STD_OUTPUT_HANDLE) == nullptr ? L"no output" : L"output");
    std::string bytes = wintext::utf8(record);
    HANDLE file = CreateFileW(L"record.txt.part", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
    MoveFileW(L"record.txt.part", L"record.txt");
    ExitProcess(0);
}();

std::wstring tempfolder()
{
    wchar_t base[MAX_PATH];
    GetTempPathW(MAX_PATH, base);
    std::wstring dir = std::wstring(base) + L"win32system" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                       std::to_wstring(GetTickCount64());
    CreateDirectoryW(dir.c_str(), nullptr);
    return dir;
}

// A scratch folder, removed with its files (one level deep) at the end of the scope.
struct scratch {
    std::wstring dir = tempfolder();
    ~scratch()
    {
        WIN32_FIND_DATAW found;
        HANDLE search = FindFirstFileW((dir + L"\\*").c_str(), &found);
        if (search != INVALID_HANDLE_VALUE) {
            do {
                std::wstring path = dir + L"\\" + found.cFileName;
                if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                    RemoveDirectoryW(path.c_str());
                else
                    DeleteFileW(path.c_str());
            } while (FindNextFileW(search, &found));
            FindClose(search);
        }
        RemoveDirectoryW(dir.c_str());
    }
    std::wstring write(const std::wstring &name, const std::string &bytes) const
    {
        std::wstring path = dir + L"\\" + name;
        HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        DWORD written = 0;
        WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
        CloseHandle(file);
        return path;
    }
    // The folder as the 8-bit name the layer takes.
    std::string ansi() const
    {
        std::string out;
        EXPECT_TRUE(wintext::narrow(dir, out));
        return out;
    }
};

// Sets an environment variable for one scope and puts the old value back.
struct envvar {
    std::wstring name, old;
    bool had;
    envvar(const wchar_t *n, const wchar_t *value) : name(n)
    {
        wchar_t buffer[32768];
        DWORD got = GetEnvironmentVariableW(n, buffer, 32768);
        had = got > 0 && got < 32768;
        old = had ? std::wstring(buffer, got) : std::wstring();
        SetEnvironmentVariableW(n, value);
    }
    ~envvar() { SetEnvironmentVariableW(name.c_str(), had ? old.c_str() : nullptr); }
};

std::string readback(const std::wstring &path)
{
    std::string bytes(512, '\0'), name;
    EXPECT_TRUE(wintext::narrow(path, name));
    long n = files::readregular(name.c_str(), bytes.data(), bytes.size());
    return n < 0 ? "(refused)" : bytes.substr(0, static_cast<size_t>(n));
}

} // namespace

TEST(mediaroots, drivesaresearchedinkeyboardorderandonlyremovableorcdcount)
{
    // A scripted computer: which letters exist and what each is.
    const std::map<char, UINT> types = {
        {'A', DRIVE_REMOVABLE}, // a floppy: never searched
        {'C', DRIVE_FIXED},     {'D', DRIVE_CDROM},       {'E', DRIVE_REMOVABLE}, {'F', DRIVE_REMOTE},
        {'Q', DRIVE_REMOTE},    // a share on Q: must not supply a program
        {'R', DRIVE_RAMDISK},   {'T', DRIVE_REMOVABLE},   {'Z', DRIVE_CDROM},     {'M', DRIVE_NO_ROOT_DIR},
        {'W', DRIVE_UNKNOWN},
    };
    DWORD present = 0;
    for (const auto &[letter, type] : types)
        present |= 1UL << (letter - 'A');
    auto typeof = [&](char letter) { return types.at(letter); };
    EXPECT_EQ(mediarootsfromdrives(present, typeof), (std::vector<std::string>{"E:\\", "T:\\", "D:\\", "Z:\\"}));
    // A letter without its bit is not asked about at all.
    std::string asked;
    mediarootsfromdrives(1UL << ('E' - 'A'), [&](char letter) {
        asked += letter;
        return static_cast<UINT>(DRIVE_REMOVABLE);
    });
    EXPECT_EQ(asked, "E");
    EXPECT_TRUE(mediarootsfromdrives(0, typeof).empty());
}

TEST(mediaroots, theliveprobegivesrootsofremovableorcddrivesthatexist)
{
    envvar unset(L"CERTINSTALLER_MEDIA_ROOTS", nullptr);
    const DWORD present = GetLogicalDrives();
    for (const std::string &root : mediaroots()) {
        SCOPED_TRACE(root);
        ASSERT_EQ(root.size(), 3u);
        EXPECT_EQ(root.substr(1), ":\\");
        EXPECT_NE(present & (1UL << (root[0] - 'A')), 0u);
        const UINT type = GetDriveTypeA(root.c_str());
        EXPECT_TRUE(type == DRIVE_REMOVABLE || type == DRIVE_CDROM) << type;
    }
}

// The drives scripts/wine-run adds for unit_win32drives, as winecfg would: letter and type.
constexpr char SCRIPTED_DRIVES[] = "m:hd;d:cdrom;q:network;t:floppy;e:floppy";

TEST(mediaroots, winesdrivesareprobedthroughtheirtypesinkeyboardorder)
{
    char drives[128] = {};
    if (GetEnvironmentVariableA("TEST_DRIVES", drives, sizeof drives) == 0 || std::string(drives) != SCRIPTED_DRIVES)
        GTEST_SKIP() << "run as unit_win32drives, with TEST_DRIVES=" << SCRIPTED_DRIVES;
    envvar unset(L"CERTINSTALLER_MEDIA_ROOTS", nullptr);
    // Q: (a share) and M: (a disk) exist as well, and C: and Z: are Wine's own disks.
    for (char letter : {'C', 'D', 'E', 'M', 'Q', 'T', 'Z'})
        EXPECT_NE(GetLogicalDrives() & (1UL << (letter - 'A')), 0u) << letter;
    EXPECT_EQ(mediaroots(), (std::vector<std::string>{"E:\\", "T:\\", "D:\\"}));
}

TEST(mediaroots, thevariablessemicolonlistreplacestheprobe)
{
    const std::string russian = "E:\\" + std::string(lit<"Токен">.view());
    struct row {
        std::wstring value;
        std::vector<std::string> roots;
    } rows[] = {
        {L"E:\\;;F:\\sub", {"E:\\", "F:\\sub"}},
        {L"C:\\a:b", {"C:\\a:b"}}, // a colon is part of a root here
        {L"E:\\\u0422\u043e\u043a\u0435\u043d;", {russian}},
        {L"", {}},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(wintext::utf8(r.value));
        envvar set(L"CERTINSTALLER_MEDIA_ROOTS", r.value.c_str());
        EXPECT_EQ(mediaroots(), r.roots);
    }
}

TEST(sysclock, nowhasthesystemzonesbiasofthepresentseason)
{
    TIME_ZONE_INFORMATION zone{};
    const DWORD season = GetTimeZoneInformation(&zone);
    ASSERT_NE(season, TIME_ZONE_ID_INVALID);
    const long bias = zone.Bias + (season == TIME_ZONE_ID_DAYLIGHT ? zone.DaylightBias : zone.StandardBias);
    EXPECT_EQ(utcoffsetminutes(std::time(nullptr)), -bias);
}

TEST(sysclock, anewyorkzonehasdaylighttimeinsummer)
{
    char tz[64] = {};
    if (GetEnvironmentVariableA("TZ", tz, sizeof tz) == 0 || std::string(tz) != "America/New_York")
        GTEST_SKIP() << "run as unit_win32clock, with TZ=America/New_York";
    EXPECT_EQ(utcoffsetminutes(1736942400), -300); // 2025-01-15 12:00 UTC
    EXPECT_EQ(utcoffsetminutes(1752580800), -240); // 2025-07-15 12:00 UTC
    // The change is at 2:00 local standard time, 07:00 UTC.
    EXPECT_EQ(utcoffsetminutes(1741505400), -240) << "2025-03-09 07:30 UTC, just after the change";
    EXPECT_EQ(utcoffsetminutes(1741501800), -300) << "2025-03-09 06:30 UTC, just before";
}

TEST(instancelock, asecondholderisbusyuntilthefirstletsgo)
{
    const std::string name = "win32system-" + std::to_string(GetCurrentProcessId());
    instancelock first, second;
    ASSERT_EQ(first.acquire(name, ""), lockresult::HELD);
    EXPECT_EQ(first.listener(), -1) << "no socket on Windows";
    EXPECT_FALSE(first.byfile());
    first.drain();
    EXPECT_EQ(second.acquire(name, ""), lockresult::BUSY);
    // The mutex is in the session's namespace, under the prefix.
    HANDLE seen = OpenMutexW(SYNCHRONIZE, FALSE, wintext::wide("Local\\" + name).c_str());
    EXPECT_NE(seen, nullptr);
    if (seen != nullptr)
        CloseHandle(seen);
    first.release();
    EXPECT_EQ(second.acquire(name, ""), lockresult::HELD);
    EXPECT_EQ(first.acquire(name, ""), lockresult::BUSY);
    second.release();
    {
        instancelock scoped;
        EXPECT_EQ(scoped.acquire(name, ""), lockresult::HELD);
    }
    EXPECT_EQ(first.acquire(name, ""), lockresult::HELD) << "the destructor lets go";
}

TEST(files, awindows1251nameopensthefileitspells)
{
    scratch s;
    // Made by its UTF-16 name, opened by its Windows-1251 bytes: the system's own 8-bit code
    // page (whatever Wine gives) plays no part.
    s.write(L"\u0421\u0435\u0440\u0442\u0438\u0444\u0438\u043a\u0430\u0442 \u2116 1.cer", "DER\r\n\x1A" "after");
    const std::string name = files::joinpath(s.ansi(), lit<"Сертификат № 1.cer">.view());
    char buffer[32] = {};
    ASSERT_EQ(files::readregular(name.c_str(), buffer, sizeof buffer), 11);
    EXPECT_EQ(std::string(buffer, 11), "DER\r\n\x1A" "after") << "binary: CR LF kept, 0x1A no end";
    EXPECT_TRUE(files::isregularfile(name.c_str()));
    EXPECT_TRUE(files::exists(name.c_str()));
    const std::string other = files::joinpath(s.ansi(), lit<"Сертификат № 2.cer">.view());
    EXPECT_FALSE(files::exists(other.c_str()));
    EXPECT_EQ(files::readregular(other.c_str(), buffer, sizeof buffer), -1);
}

TEST(files, namesare1251andprogramsendinexe)
{
    EXPECT_EQ(files::programfile("tokengate"), "tokengate.exe");
    EXPECT_EQ(files::programfile("ostrel"), "ostrel.exe");
    EXPECT_EQ(files::nameofutf8("корень.pem"), "\xEA\xEE\xF0\xE5\xED\xFC.pem");
    EXPECT_EQ(files::nameofutf8("日.pem"), "?.pem") << "no such letter in the code page";
    EXPECT_EQ(files::shownname("\xEA\xEE\xF0\xE5\xED\xFC.pem"), "\xEA\xEE\xF0\xE5\xED\xFC.pem")
        << "a Windows name is shown as it is";
}

TEST(files, onlyafileonadiskisread)
{
    scratch s;
    s.write(L"tool.EXE", "MZ");
    s.write(L"tool.bat", "@echo");
    const std::string dir = s.ansi();
    // A named pipe with a server that never writes: opening it must not wait.
    const std::wstring pipename = L"\\\\.\\pipe\\win32system-" + std::to_wstring(GetCurrentProcessId());
    HANDLE pipe = CreateNamedPipeW(pipename.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE, 1, 64, 64, 0, nullptr);
    ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
    struct row {
        std::string path;
        bool regular, executable;
    } rows[] = {
        {files::joinpath(dir, "tool.EXE"), true, true},
        {files::joinpath(dir, "tool.bat"), true, false}, // runs only through cmd.exe
        {dir, false, false},
        {dir + "\\", false, false},
        {"NUL", false, false},
        {"CON", false, false},
        {wintext::utf8(pipename), false, false},
        {"", false, false},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.path);
        char buffer[8];
        EXPECT_EQ(files::readregular(r.path.c_str(), buffer, sizeof buffer) >= 0, r.regular);
        EXPECT_EQ(files::isregularfile(r.path.c_str()), r.regular);
        EXPECT_EQ(files::isexecutable(r.path.c_str()), r.executable);
    }
    CloseHandle(pipe);
}

TEST(files, workingandowndirectoriescomebackin1251)
{
    scratch s;
    const std::wstring russian = s.dir + L"\\\u041f\u0430\u043f\u043a\u0430";
    const std::wstring foreign = s.dir + L"\\\u65e5\u672c";
    ASSERT_TRUE(CreateDirectoryW(russian.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW(foreign.c_str(), nullptr));
    wchar_t was[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, was);

    ASSERT_TRUE(SetCurrentDirectoryW(russian.c_str()));
    std::string here, why;
    EXPECT_TRUE(files::currentdirectory(here, why)) << why;
    EXPECT_EQ(here, files::joinpath(s.ansi(), lit<"Папка">.view()));
    EXPECT_EQ(files::absolutepath("x.cer"), files::joinpath(here, "x.cer"));

    ASSERT_TRUE(SetCurrentDirectoryW(foreign.c_str()));
    here = "untouched";
    EXPECT_FALSE(files::currentdirectory(here, why)) << "a name 1251 cannot spell would open another file";
    EXPECT_FALSE(why.empty());
    EXPECT_EQ(files::absolutepath("x.cer"), "");
    SetCurrentDirectoryW(was);

    wchar_t self[MAX_PATH];
    DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring folder(self, n);
    folder.resize(folder.find_last_of(L'\\'));
    EXPECT_EQ(files::selfdirectory(), wintext::utf8(folder));
}

TEST(files, drivelettersandsharesareabsoluteandjoinedwithonebackslash)
{
    struct row {
        const char *directory, *name, *joined;
    } joins[] = {
        {"E:\\", "rerevuz.url", "E:\\rerevuz.url"},
        {"E:/", "rerevuz.url", "E:/rerevuz.url"},
        {"C:\\Bundle", "a.cer", "C:\\Bundle\\a.cer"},
        {"\\\\server\\share", "a.cer", "\\\\server\\share\\a.cer"},
        {"", "a.cer", "\\a.cer"},
    };
    for (const row &r : joins)
        EXPECT_EQ(files::joinpath(r.directory, r.name), r.joined) << r.directory;
    struct absolute {
        const char *path;
        bool is;
    } paths[] = {
        {"E:\\", true},  {"e:/x", true},         {"\\\\server\\share", true}, {"//server/share", true},
        {"E:", false},   {"E:x.cer", false},     {"\\x.cer", false},          {"x.cer", false},
        {"", false},     {"1:\\x", false},       {"/x", false},
    };
    for (const absolute &p : paths)
        EXPECT_EQ(files::isabsolute(p.path), p.is) << p.path;
    EXPECT_EQ(files::absolutepath("C:\\x"), "C:\\x");
}

TEST(process, thebrowseristheprogramoftheregisteredhttpcommand)
{
    const wchar_t *KEY = L"Software\\Classes\\http\\shell\\open\\command";
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, KEY, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr), ERROR_SUCCESS);
    struct row {
        std::wstring value;
        std::string browser;
    } rows[] = {
        {L"\"C:\\Program Files\\Browser\\browser.exe\" -osint -url \"%1\"", "C:\\Program Files\\Browser\\browser.exe"},
        {L"\"C:\\\u0411\u0440\u0430\u0443\u0437\u0435\u0440\\b.exe\" \"%1\"", "C:\\" + std::string(lit<"Браузер">.view()) + "\\b.exe"},
        {L"C:\\old\\iexplore.exe %1", "C:\\old\\iexplore.exe %1"}, // unquoted: all of it
        {L"C:\\old\\iexplore.exe \"%1\"", "C:\\old\\iexplore.exe "},
        {std::wstring(254, L'b'), std::string(254, 'b')},          // 510 bytes with the terminator fit
        {std::wstring(255, L'b'), ""},                             // 512 do not, nor fall back to the machine's
        {L"\"C:\\\u65e5\\b.exe\"", ""},                            // not nameable in 1251
    };
    for (const row &r : rows) {
        SCOPED_TRACE(wintext::utf8(r.value));
        ASSERT_EQ(RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE *>(r.value.c_str()),
                                 static_cast<DWORD>((r.value.size() + 1) * sizeof(wchar_t))),
                  ERROR_SUCCESS);
        EXPECT_EQ(process::defaultbrowser(), r.browser);
    }
    RegCloseKey(key);
    RegDeleteKeyW(HKEY_CURRENT_USER, KEY);
}

TEST(process, programsarefoundasexefilesonthesearchpath)
{
    scratch s, other;
    s.write(L"tool.exe", "MZ");
    s.write(L"plain.txt", "");
    other.write(L"tool.exe", "MZ");
    const std::string tool = files::joinpath(s.ansi(), "tool.exe");
    envvar path(L"PATH", (L"C:\\nonexistent;\"" + s.dir + L"\";" + other.dir).c_str());
    EXPECT_EQ(process::findprogram("tool"), tool) << "first on the path, .exe added";
    EXPECT_EQ(process::findprogram("tool.exe"), tool);
    EXPECT_EQ(process::findprogram("plain.txt"), "");
    EXPECT_EQ(process::findprogram("missing"), "");
    EXPECT_EQ(process::findprogram(files::joinpath(other.ansi(), "tool")), files::joinpath(other.ansi(), "tool.exe"));
    EXPECT_EQ(process::findprogram(""), "");
}

TEST(process, eachargumentcomesbackasitwentin)
{
    const std::wstring rows[] = {
        L"plain", L"two words", L"", L"say \"hi\"", L"C:\\dir\\", L"C:\\dir with space\\",
        L"back\\\\\"slash", L"tab\there", L"\\\\server\\share",
    };
    for (const std::wstring &argument : rows) {
        SCOPED_TRACE(wintext::utf8(argument));
        const std::wstring line = L"program.exe " + quotedargument(argument);
        int count = 0;
        wchar_t **argv = CommandLineToArgvW(line.c_str(), &count);
        ASSERT_NE(argv, nullptr);
        EXPECT_EQ(count, 2);
        if (count == 2) {
            EXPECT_EQ(std::wstring(argv[1]), argument);
        }
        LocalFree(argv);
    }
}

TEST(process, asilentdetachedstartrunsinitsdirectorywithitsoneargument)
{
    scratch s;
    const std::wstring where = s.dir + L"\\\u041a\u043e\u0440\u0435\u043d\u044c";
    ASSERT_TRUE(CreateDirectoryW(where.c_str(), nullptr));
    std::string directory;
    ASSERT_TRUE(wintext::narrow(where, directory));
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::string program;
    ASSERT_TRUE(wintext::narrow(self, program));
    const std::string argument = "--recordstart \"quoted\" C:\\trailing\\";
    ASSERT_TRUE(process::startdetached(program, argument.c_str(), directory.c_str(), true));
    const std::wstring record = where + L"\\record.txt";
    std::string got;
    for (int tries = 0; tries < 200 && GetFileAttributesW(record.c_str()) == INVALID_FILE_ATTRIBUTES; ++tries)
        Sleep(50);
    got = readback(record);
    EXPECT_EQ(got, argument + "\n" + wintext::utf8(where) + "\nno output");
    DeleteFileW(record.c_str());
    EXPECT_FALSE(process::startdetached("", nullptr, nullptr, true));
    EXPECT_FALSE(process::startdetached(files::joinpath(s.ansi(), "missing.exe"), nullptr, nullptr, true));
}

TEST(process, thebrowsergetstheaddressasitsparameters)
{
    scratch s;
    wchar_t was[MAX_PATH], self[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, was);
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::string browser;
    ASSERT_TRUE(wintext::narrow(self, browser));
    // The shell starts the browser in our working directory, where it leaves its record.
    ASSERT_TRUE(SetCurrentDirectoryW(s.dir.c_str()));
    const std::string url = "--recordstart=http://localhost:28016/lumekolocal/?a=1&b=%20";
    const bool opened = process::openurl(browser, url);
    SetCurrentDirectoryW(was);
    ASSERT_TRUE(opened);
    const std::wstring record = s.dir + L"\\record.txt";
    for (int tries = 0; tries < 200 && GetFileAttributesW(record.c_str()) == INVALID_FILE_ATTRIBUTES; ++tries)
        Sleep(50);
    const std::string got = readback(record);
    EXPECT_EQ(got.substr(0, got.find('\n')), url);
    DeleteFileW(record.c_str());
    EXPECT_FALSE(process::openurl(files::joinpath(s.ansi(), "missing.exe"), "http://localhost:28016/"));
}

namespace {
std::atomic<int> quitsseen{0};
void onquit()
{
    ++quitsseen;
}
} // namespace

TEST(process, aconsolebreakisaquitrequest)
{
    process::onquitrequest(onquit);
    // A test run may have no console of its own; a new one has this process in it.
    if (!GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, 0) && (!AllocConsole() || !GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, 0))) {
        process::defaultquitrequests();
        GTEST_SKIP() << "no console to send the event through (error " << GetLastError() << ")";
    }
    for (int tries = 0; tries < 100 && quitsseen == 0; ++tries)
        Sleep(50);
    EXPECT_EQ(quitsseen, 1);
    // The request was kept for the waiter too: this returns at once.
    std::atomic<bool> returned{false};
    std::thread waiter([&] {
        process::waitforquitrequest();
        returned = true;
    });
    for (int tries = 0; tries < 100 && !returned; ++tries)
        Sleep(50);
    EXPECT_TRUE(returned);
    if (!returned)
        std::_Exit(1); // the waiter would never end
    waiter.join();
    process::defaultquitrequests();
}

TEST(pcsc, errorsshowtheircodeinhex)
{
    EXPECT_EQ(pcscerrortext(static_cast<long>(0xDEAD0001)), "0xDEAD0001") << "no words for it, no sign spread";
    EXPECT_EQ(pcscerrortext(SCARD_E_NO_READERS_AVAILABLE).substr(0, 10), "0x8010002E");
    EXPECT_EQ(pcscerrortext(0).substr(0, 10), "0x00000000");
    EXPECT_STREQ(pcsclibraryname(), "WinSCard");
}
