// The login identifier's search on Windows, under Wine with the drive letters that
// TEST_DRIVES gives the prefix (d: and e: floppy, q: network, m: fixed disk): drives probed
// in the keyboard order, only removable ones and CD drives, and the gateway started from
// the drive that has the file, with its root as the working directory: ostrel.exe, else
// start.exe.
#include "common/codepage.h"
#include "common/mediaroots.h"
#include "installer/api/lumekotlsapi.h"
#include "installer/api/lumekotlsfailure.h"

#include <windows.h>

#include <fstream>
#include <gtest/gtest.h>
#include <string>

namespace {

const char *const LETTERS[] = {"D", "E", "Q", "M"};
const char *const NAMES[] = {"rerevuz.url", "ostrel.exe", "start.exe", "started.txt"};
const std::string UNREADABLE(cp1251::lit<"LumekoTlsApi::GetSID0 не удалось прочитать rerevuz.url">.view());

std::string onroot(const char *letter, const char *name)
{
    return std::string(letter) + ":\\" + name;
}

void clean()
{
    for (const char *letter : LETTERS)
        for (const char *name : NAMES)
            DeleteFileA(onroot(letter, name).c_str());
}

void shortcut(const char *letter, const std::string &sid)
{
    std::ofstream(onroot(letter, "rerevuz.url"), std::ios::binary)
        << "[InternetShortcut]\r\nURL=http://localhost:28016/lumekolocal/" << sid << "/\r\n";
}

// startmark.exe, built beside this test, as the drive's program called name.
void program(const char *letter, const char *name)
{
    char self[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, self, MAX_PATH);
    std::string mark(self);
    mark = mark.substr(0, mark.find_last_of("\\/") + 1) + "startmark.exe";
    ASSERT_TRUE(CopyFileA(mark.c_str(), onroot(letter, name).c_str(), FALSE)) << mark;
}

// What the started program wrote, once it is there (the start is detached).
std::string started(const char *letter)
{
    std::string text;
    for (int k = 0; k < 100 && text.empty(); ++k) {
        Sleep(100);
        std::ifstream in(onroot(letter, "started.txt"), std::ios::binary);
        std::getline(in, text);
    }
    return text;
}

class discovery : public testing::Test {
protected:
    void SetUp() override
    {
        char drives[128] = {};
        if (GetEnvironmentVariableA("TEST_DRIVES", drives, sizeof drives) == 0)
            GTEST_SKIP() << "run as ctest's unit_installer_discovery, which gives the prefix its drives";
        SetEnvironmentVariableA(MEDIA_ROOTS_ENV, nullptr);
        clean();
    }
    void TearDown() override { clean(); }
};

TEST_F(discovery, FirstDriveInKeyboardOrderWins)
{
    shortcut("D", "dddd");
    shortcut("E", "eeee");
    LumekoTlsApi api("127.0.0.1", 1);
    api.GetSID0();
    EXPECT_EQ(api.sid0(), "eeee") << "E comes before D in QWERTYUIOPSDFGHJKLZXCVBNM";
}

TEST_F(discovery, NetworkAndFixedDrivesAreNotProbed)
{
    shortcut("Q", "qqqq");
    shortcut("M", "mmmm");
    LumekoTlsApi api("127.0.0.1", 1);
    try {
        api.GetSID0();
        FAIL() << "took " << api.sid0();
    } catch (const LumekoTlsFailure &e) {
        EXPECT_EQ(e.what(), UNREADABLE);
    }
}

TEST_F(discovery, TheDrivesGatewayStartsInItsRoot)
{
    struct row {
        const char *why;
        std::vector<const char *> programs;
        const char *wanted;
    } rows[] = {
        {"ostrel.exe first", {"ostrel.exe", "start.exe"}, "ostrel.exe E:\\"},
        {"start.exe when ostrel.exe is missing", {"start.exe"}, "start.exe E:\\"},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.why);
        clean();
        shortcut("E", "eeee");
        for (const char *name : r.programs)
            program("E", name);
        LumekoTlsApi api("127.0.0.1", 1);
        api.GetSID0();
        EXPECT_EQ(api.sid0(), "eeee");
        EXPECT_EQ(started("E"), r.wanted);
    }
}

TEST_F(discovery, NoProgramOnTheDriveIsNoFailure)
{
    shortcut("D", "dddd");
    LumekoTlsApi api("127.0.0.1", 1);
    EXPECT_NO_THROW(api.GetSID0());
    EXPECT_EQ(api.sid0(), "dddd");
}

} // namespace
