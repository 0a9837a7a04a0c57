#include "common/codepage.h"
#include "common/posix/mounttable.h"
#include "installer/api/lumekotlsapi.h"
#include "installer/api/lumekotlsfailure.h"
#include "installer/api/sessiondiscovery.h"
#include "tests/unit/installer/api/loopbackpeer.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace fs = std::filesystem;

namespace {

const std::string UNREADABLE(cp1251::lit<"LumekoTlsApi::GetSID0 не удалось прочитать rerevuz.url">.view());
const std::string NOSID(cp1251::lit<"LumekoTlsApi::GetSID0 SID0 не найден.">.view());

// Temporary media roots, a record of started programs, and the environment pointing at them.
class media : public testing::Test {
protected:
    void SetUp() override
    {
        top_ = fs::temp_directory_path() / ("sid0_test_" + std::to_string(::getpid()) + "_" +
                                             testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(top_);
        fs::create_directories(top_ / "bin");
        record_ = (top_ / "record").string();
        savedpath_ = std::getenv("PATH") ? std::getenv("PATH") : "";
        ::setenv("PATH", (top_ / "bin").c_str(), 1);
    }
    void TearDown() override
    {
        ::setenv("PATH", savedpath_.c_str(), 1);
        ::unsetenv(MEDIA_ROOTS_ENV);
        fs::remove_all(top_);
    }

    std::string root(const std::string &name)
    {
        fs::create_directories(top_ / name);
        return (top_ / name).string();
    }
    void roots(const std::string &list) { ::setenv(MEDIA_ROOTS_ENV, list.c_str(), 1); }
    static void write(const std::string &path, const std::string &text)
    {
        std::ofstream(path, std::ios::binary) << text;
    }
    // A program that appends its working directory and name to the record.
    void stub(const std::string &path)
    {
        write(path, "#!/bin/sh\necho \"$(pwd) ${0##*/}\" >> '" + record_ + "'\n");
        fs::permissions(path, fs::perms::owner_all);
    }
    // The record's lines once count of them are there (the programs run detached).
    std::vector<std::string> started(size_t count)
    {
        std::vector<std::string> lines;
        for (int wait = 0; wait < 500; ++wait) {
            lines.clear();
            std::ifstream in(record_);
            for (std::string line; std::getline(in, line);)
                lines.push_back(line);
            if (lines.size() >= count)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return lines;
    }
    std::string sid0failure(LumekoTlsApi &api)
    {
        try {
            api.GetSID0();
        } catch (const LumekoTlsFailure &e) {
            return e.what();
        }
        return "no failure";
    }

    fs::path top_;
    std::string record_;
    std::string savedpath_;
};

TEST(Sid0Line, Shapes)
{
    struct row {
        const char *line;
        const char *sid;
    } rows[] = {
        {"URL=http://localhost:28016/lumekolocal/0123456789abcdef/", "0123456789abcdef"},
        {"a/b/c/", "c"},
        {"abc/", "abc"},
        {"/abc", "abc"},
        {"abc", "abc"},
        {"//", ""},
        {"x//", ""},
        {"", ""},
        {"a/b", "a"},
    };
    for (const auto &r : rows)
        EXPECT_EQ(sid0fromline(r.line), r.sid) << r.line;
}

TEST(Sid0File, LinesAndTheirLimit)
{
    const std::string longest(65536, 'q');
    struct row {
        const char *why;
        std::string content;
        sid0read result;
        std::string sid;
    } rows[] = {
        {"LF lines", "first\na/b/\n", sid0read::FOUND, "b"},
        {"CR LF lines", "first\r\na/b/\r\nthird\r\n", sid0read::FOUND, "b"},
        {"no line end after line 2", "first\nx/sid/", sid0read::FOUND, "sid"},
        {"a lone CR inside the line stays", "first\nx\ry/\n", sid0read::FOUND, "x\ry"},
        {"empty file", "", sid0read::NOSID, "-"},
        {"one line only", "first\n", sid0read::NOSID, "-"},
        {"one line without its end", "first", sid0read::NOSID, "-"},
        {"an empty line 2", "first\n\nthird/x/\n", sid0read::NOSID, ""},
        {"line 2 at the longest a line may be", "a\n" + longest + "\n", sid0read::FOUND, longest},
        {"line 2 one byte too long", "a\n" + longest + "q\n", sid0read::UNREADABLE, "-"},
        {"a CR counts toward the limit", "a\n" + longest + "\r\n", sid0read::UNREADABLE, "-"},
        {"line 2 too long, unterminated", "a\n" + longest + "qqq", sid0read::UNREADABLE, "-"},
        {"line 1 at its longest", longest + "\nsid\n", sid0read::FOUND, "sid"},
        {"line 1 too long", longest + "q\nsid\n", sid0read::UNREADABLE, "-"},
        {"both lines at their longest", longest + "\n" + longest + "\nmore", sid0read::FOUND, longest},
        {"both at their longest, line 2 one over", longest + "\n" + longest + "q", sid0read::UNREADABLE, "-"},
    };
    const std::string path = testing::TempDir() + "sid0file";
    for (const auto &r : rows) {
        SCOPED_TRACE(r.why);
        {
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            out << r.content;
        }
        std::string sid = "-";
        ASSERT_EQ(readsid0(path, sid), r.result);
        EXPECT_EQ(sid, r.sid) << "left alone unless a line 2 was read";
    }
    std::remove(path.c_str());
}

TEST(MediaRoots, FromMountTable)
{
    const char *mounts = "/dev/sda1 / ext4 rw 0 0\n"
                         "/dev/sdb1 /media/ivan/KEY\\040ONE vfat rw 0 0\n"
                         "/dev/sdc1 /mnt/stick vfat rw 0 0\n"
                         "tmpfs /run/media/ivan/CARD tmpfs rw 0 0\n"
                         "/dev/sdd1 /media/other/deep vfat rw 0 0\n"
                         "/dev/sde1 /media/cdrom iso9660 ro 0 0\n"
                         "proc /proc proc rw 0 0\n";
    EXPECT_EQ(mediarootsfrommounts(mounts, "ivan"),
              (std::vector<std::string>{"/media/ivan/KEY ONE", "/mnt/stick", "/run/media/ivan/CARD", "/media/cdrom"}));
}

TEST_F(media, FirstRootInOrderWinsAndStartsItsGateway)
{
    std::string e = root("E"), d = root("D"), empty = root("empty");
    write(d + "/rerevuz.url", "[InternetShortcut]\nURL=http://x/lumekolocal/DDD/\n");
    write(e + "/rerevuz.url", "[InternetShortcut]\r\nURL=http://x/lumekolocal/EEE/\r\n");
    stub(e + "/ostrel");
    stub(e + "/start");
    stub(d + "/ostrel");
    roots(empty + ":" + e + ":" + d);
    LumekoTlsApi api;
    api.GetSID0();
    EXPECT_EQ(api.sid0(), "EEE");
    auto lines = started(1);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], e + " ostrel") << "ostrel, from the root, as its working directory";
}

TEST_F(media, FallbacksForTheGatewayProgram)
{
    std::string r = root("R");
    write(r + "/rerevuz.url", "x\nhttp://h/S/\n");
    stub(r + "/start");
    roots(r);
    LumekoTlsApi api;
    api.GetSID0();
    ASSERT_EQ(started(1).size(), 1u);
    fs::remove(r + "/start");
    stub((top_ / "bin" / "tokengate").string());
    api.GetSID0();
    auto lines = started(2);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], r + " start");
    EXPECT_EQ(lines[1], r + " tokengate") << "tokengate from PATH when the medium has no program";
    fs::remove(top_ / "bin" / "tokengate");
    api.GetSID0();
    EXPECT_EQ(api.sid0(), "S") << "no program anywhere is not reported";
}

TEST_F(media, RelativeCandidatesAreMadeAbsoluteBeforeTheStart)
{
    // The start changes to the medium's root before it runs the program, so a name relative
    // to our own directory would miss it there.
    struct row {
        const char *why;
        std::string path;    // PATH while the gateway is looked for
        std::string program; // where the stub lies, relative to our directory
        bool relativeroot;   // the medium's root given relative to our directory
        std::string name;    // the program's name as the stub records it
    } rows[] = {
        {"an empty PATH entry means our directory", ":/usr/bin:/bin", "tokengate", false, "tokengate"},
        {"a relative PATH entry", "bin:/usr/bin:/bin", "bin/tokengate", false, "tokengate"},
        {"a relative media root", "/usr/bin:/bin", "R/ostrel", true, "ostrel"},
    };
    const fs::path saved = fs::current_path();
    fs::current_path(top_);
    std::string r = root("R");
    size_t count = 0;
    for (const auto &row : rows) {
        SCOPED_TRACE(row.why);
        ::setenv("PATH", row.path.c_str(), 1);
        stub((top_ / row.program).string());
        std::string program = startgateway(row.relativeroot ? "R" : r);
        EXPECT_EQ(program, (top_ / row.program).string());
        auto lines = started(++count);
        ASSERT_EQ(lines.size(), count);
        EXPECT_EQ(lines.back(), r + " " + row.name);
        fs::remove(top_ / row.program);
    }
    fs::current_path(saved);
}

TEST_F(media, Failures)
{
    std::string r = root("R");
    LumekoTlsApi api;
    roots(r);
    EXPECT_EQ(sid0failure(api), UNREADABLE);
    write(r + "/rerevuz.url", "only one line\n");
    EXPECT_EQ(sid0failure(api), NOSID);
    write(r + "/rerevuz.url", "first\n\nthird/x/\n");
    EXPECT_EQ(sid0failure(api), NOSID) << "empty line 2";
    fs::remove(r + "/rerevuz.url");
    fs::create_directories(r + "/rerevuz.url");
    EXPECT_EQ(sid0failure(api), UNREADABLE) << "a directory of that name";
    fs::remove(r + "/rerevuz.url");
    ASSERT_EQ(::mkfifo((r + "/rerevuz.url").c_str(), 0600), 0);
    EXPECT_EQ(sid0failure(api), UNREADABLE) << "a FIFO of that name, without waiting for a writer";
    write(root("L") + "/rerevuz.url", "a\n" + std::string(70000, 'x') + "\n");
    roots((top_ / "L").string());
    EXPECT_EQ(sid0failure(api), UNREADABLE) << "a line far too long for a shortcut";
    EXPECT_EQ(api.sid0(), "");
}

TEST_F(media, Sid0KeptAt34Characters)
{
    std::string r = root("R");
    write(r + "/rerevuz.url", "x\n" + std::string(40, 'q'));
    roots(r);
    LumekoTlsApi api;
    api.GetSID0();
    EXPECT_EQ(api.sid0(), std::string(34, 'q'));
}

TEST_F(media, SecondLoginDoesNotReadTheFileAgain)
{
    std::string r = root("R");
    write(r + "/rerevuz.url", "[InternetShortcut]\nURL=http://localhost:28016/lumekolocal/SIDZERO/\n");
    stub(r + "/ostrel");
    roots(r);
    std::string ok = "HTTP/1.1 200 OK\r\n\r\nretcode=\"1\" sid2=\"SIDTWO\"";
    loopbackpeer peer({ok, ok});
    LumekoTlsApi api("127.0.0.1", peer.port());
    EXPECT_EQ(api.Login(2, "1234"), 1);
    fs::remove(r + "/rerevuz.url");
    EXPECT_EQ(api.Login(2, "1234"), 1);
    ASSERT_EQ(peer.requests().size(), 2u);
    EXPECT_EQ(peer.requests()[1].substr(0, 36), "POST /lumekolocal/SIDZERO/ HTTP/1.1\r");
    ASSERT_EQ(started(1).size(), 1u);
    // Give a second start, were there one, time to show in the record.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(started(1).size(), 1u) << "the gateway start is asked for once";
}

TEST_F(media, FailedDiscoveryIsRetriedByTheNextLogin)
{
    std::string r = root("R");
    roots(r);
    std::string ok = "HTTP/1.1 200 OK\r\n\r\nretcode=\"1\" sid2=\"T\"";
    loopbackpeer peer({ok});
    LumekoTlsApi api("127.0.0.1", peer.port());
    EXPECT_EQ(api.Login(1, "p"), 0);
    EXPECT_EQ(api.LastError(), UNREADABLE);
    write(r + "/rerevuz.url", "x\n/Q/\n");
    EXPECT_EQ(api.Login(1, "p"), 1);
    EXPECT_EQ(api.sid0(), "Q");
}

// A port on which nothing listens: bound once for its number, then closed.
uint16_t deadport()
{
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a);
    ::getsockname(s, reinterpret_cast<sockaddr *>(&a), &len);
    ::close(s);
    return ntohs(a.sin_port);
}

size_t occurrences(const std::string &text, const std::string &what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// When no gateway answers, the console says what was searched, which programs were tried
// and where nothing listened (the message box keeps its fixed text); once per run.
TEST_F(media, TheConsoleSaysWhatWasTriedWhenNoGatewayAnswers)
{
    std::string r = root("R");
    roots(r);
    uint16_t port = deadport();
    LumekoTlsApi api("127.0.0.1", port);

    testing::internal::CaptureStdout();
    EXPECT_EQ(api.Login(1, "p"), 0);
    std::string out = ansitoutf8(testing::internal::GetCapturedStdout());
    EXPECT_NE(out.find("rerevuz.url не найден в корне подключённых носителей; просмотрены: " + r + " ("), std::string::npos) << out;
    EXPECT_NE(out.find("CERTINSTALLER_MEDIA_ROOTS"), std::string::npos) << out;

    write(r + "/rerevuz.url", "x\n/Q/\n");
    testing::internal::CaptureStdout();
    EXPECT_EQ(api.Login(1, "p"), 0);
    EXPECT_EQ(api.Login(1, "p"), 0);
    out = ansitoutf8(testing::internal::GetCapturedStdout());
    EXPECT_NE(out.find("шлюз не запущен: нет ни одной из программ (" + r + "/ostrel, " + r + "/start, "),
              std::string::npos) << out;
    EXPECT_NE(out.find("tokengate в PATH)"), std::string::npos) << out;
    EXPECT_EQ(occurrences(out, "не принимает соединения на 127.0.0.1:" + std::to_string(port) +
                                   ". Запустите tokengate (или проверьте его: tokengate --diagnose)."),
              1u) << out;
    EXPECT_EQ(api.LastError(), "::LumekoTlsTransport Failed connect to socket.") << "the failure text stays";
}

} // namespace
