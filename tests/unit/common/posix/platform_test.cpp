// The platform layer's Linux back end where Linux differs: FIFOs and devices, "/" paths,
// the executable bit, $PATH and $BROWSER, a detached start's descriptors, errno's numbers.
#include "common/files.h"
#include "common/netio.h"
#include "common/process.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// A scratch folder for one test, removed with it.
struct scratch {
    fs::path dir;
    scratch()
    {
        char name[] = "/tmp/platformtest.XXXXXX";
        dir = ::mkdtemp(name);
    }
    ~scratch() { fs::remove_all(dir); }
    std::string write(const char *name, const std::string &bytes, bool executable = false) const
    {
        std::string path = dir / name;
        std::ofstream(path, std::ios::binary) << bytes;
        if (executable)
            ::chmod(path.c_str(), 0700);
        return path;
    }
    std::string read(const char *name) const
    {
        std::ifstream in(dir / name, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
};

// Sets an environment variable for one scope and puts the old value back.
struct envvar {
    std::string name;
    std::string old;
    bool had;
    envvar(const char *n, const char *value) : name(n)
    {
        const char *v = std::getenv(n);
        had = v != nullptr;
        old = had ? v : "";
        if (value != nullptr)
            ::setenv(n, value, 1);
        else
            ::unsetenv(n);
    }
    ~envvar()
    {
        if (had)
            ::setenv(name.c_str(), old.c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }
};

} // namespace

TEST(netio, errornumbersarethesystems)
{
    // The installer's messages show these numbers; on Linux they are errno's.
    EXPECT_EQ(netio::codeof(netio::neterror::WOULDBLOCK), EAGAIN);
    EXPECT_EQ(netio::codeof(netio::neterror::MESSAGESIZE), EMSGSIZE);
    EXPECT_EQ(netio::codeof(netio::neterror::ADDRINUSE), EADDRINUSE);
    EXPECT_EQ(netio::codeof(netio::neterror::NONE), 0);
}

TEST(files, fifosanddevicesarerefusedonlinux)
{
    scratch s;
    const std::string full = s.write("full", std::string("ab\0cd", 5));
    const std::string empty = s.write("empty", "");
    const std::string fifo = (s.dir / "fifo").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct row {
        std::string path;
        size_t cap;
        long result;
        std::string bytes;
    };
    const row rows[] = {
        {full, 16, 5, std::string("ab\0cd", 5)},
        {full, 3, 3, std::string("ab\0", 3)},
        {empty, 16, 0, ""},
        {s.dir.string(), 16, -1, ""},        // a directory
        {fifo, 16, -1, ""},                  // must neither hang nor count
        {(s.dir / "missing").string(), 16, -1, ""},
        {"/dev/null", 16, -1, ""},           // a device
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.path);
        char buffer[16] = {};
        EXPECT_EQ(files::readregular(r.path.c_str(), buffer, r.cap), r.result);
        if (r.result > 0) {
            EXPECT_EQ(std::string(buffer, static_cast<size_t>(r.result)), r.bytes);
        }
    }
    EXPECT_TRUE(files::isregularfile(full.c_str()));
    EXPECT_FALSE(files::isregularfile(fifo.c_str()));
    EXPECT_FALSE(files::isexecutable(full.c_str()));
    EXPECT_TRUE(files::exists(fifo.c_str()));
    EXPECT_FALSE(files::exists((s.dir / "missing").c_str()));
}

TEST(files, pathsarejoinedwithoneseparator)
{
    EXPECT_EQ(files::joinpath("/media/u/T", "rerevuz.url"), "/media/u/T/rerevuz.url");
    EXPECT_EQ(files::joinpath("/", "x"), "/x");
    EXPECT_EQ(files::joinpath("rel/", "x"), "rel/x");
    EXPECT_TRUE(files::isabsolute("/a"));
    EXPECT_FALSE(files::isabsolute("a/b"));
    EXPECT_FALSE(files::isabsolute(""));
    std::string here, why;
    ASSERT_TRUE(files::currentdirectory(here, why));
    EXPECT_EQ(here, fs::current_path().string());
    EXPECT_EQ(files::absolutepath("a/b"), files::joinpath(here, "a/b"));
    EXPECT_EQ(files::absolutepath("/a/b"), "/a/b");
    EXPECT_EQ(files::absolutepath(""), "") << "no path is no program";
    EXPECT_EQ(files::selfdirectory(), fs::canonical("/proc/self/exe").parent_path().string());
}

TEST(files, namesareutf8andprogramshavenoending)
{
    EXPECT_EQ(files::programfile("tokengate"), "tokengate");
    EXPECT_EQ(files::nameofutf8("корень.pem"), "корень.pem");
    EXPECT_EQ(files::shownname("корень.pem"), "\xEA\xEE\xF0\xE5\xED\xFC.pem") << "shown in Windows-1251";
    EXPECT_EQ(files::shownname("a\xFF.pem"), "a?.pem") << "a byte that is no UTF-8";
}

TEST(process, programsarefoundonthesearchpathandmadeabsolute)
{
    scratch s;
    const std::string tool = s.write("tool", "#!/bin/sh\n", true);
    s.write("plain", "not a program");
    {
        envvar path("PATH", ("/nonexistent::" + s.dir.string()).c_str());
        EXPECT_EQ(process::findprogram("tool"), tool);
        EXPECT_EQ(process::findprogram("plain"), "") << "not executable";
        EXPECT_EQ(process::findprogram("missing"), "");
        EXPECT_EQ(process::findprogram(tool), tool) << "a path is taken as it is";
        EXPECT_EQ(process::findprogram((s.dir / "plain").string()), "");
        EXPECT_EQ(process::findprogram(""), "");
    }
    {
        // An empty entry is the working directory; what is found there is made absolute.
        std::string here, why;
        ASSERT_TRUE(files::currentdirectory(here, why));
        ASSERT_EQ(::chdir(s.dir.c_str()), 0);
        envvar path("PATH", "/nonexistent:");
        std::string found = process::findprogram("tool");
        std::string relative = process::findprogram("./tool");
        ASSERT_EQ(::chdir(here.c_str()), 0);
        EXPECT_EQ(found, tool);
        EXPECT_EQ(relative, files::joinpath(s.dir.string(), "./tool"));
    }
}

TEST(process, thedefaultbrowseristhefirstofbrowserthatexists)
{
    scratch s;
    const std::string mine = s.write("mybrowser", "#!/bin/sh\n", true);
    {
        envvar browser("BROWSER", ("nonexistent-browser:" + mine).c_str());
        EXPECT_EQ(process::defaultbrowser(), process::findprogram("xdg-open"))
            << "only the first entry counts; when it is missing xdg-open is used";
    }
    {
        envvar browser("BROWSER", (mine + ":nonexistent-browser").c_str());
        EXPECT_EQ(process::defaultbrowser(), mine);
    }
    {
        envvar browser("BROWSER", nullptr);
        EXPECT_EQ(process::defaultbrowser(), process::findprogram("xdg-open"));
    }
}

TEST(process, asilentdetachedstartrunsinitsdirectorywithnothingofours)
{
    scratch s;
    const std::string report = s.dir.string();
    const std::string stub = s.write("stub", "#!/bin/sh\n"
                                             "pwd > '" + report + "/cwd'\n"
                                             "echo \"$#\" > '" + report + "/args'\n"
                                             "echo \"$(readlink /proc/$$/fd/1)\" > '" + report + "/stdout'\n"
                                             "ls /proc/$$/fd > '" + report + "/fds'\n"
                                             "echo done > '" + report + "/done'\n",
                                       true);
    const std::string where = (s.dir / "root").string();
    fs::create_directory(where);
    // A descriptor without close-on-exec, at a number the shell leaves alone.
    int leak = ::dup2(STDERR_FILENO, 50);
    ASSERT_EQ(leak, 50);
    const bool started = process::startdetached(stub, nullptr, where.c_str(), true);
    ::close(leak);
    ASSERT_TRUE(started);
    // The program is nobody's child here: its end is seen in its last file only.
    for (int tries = 0; s.read("done").empty() && tries < 200; ++tries)
        ::usleep(50000);
    ASSERT_EQ(s.read("done"), "done\n");
    EXPECT_EQ(s.read("cwd"), where + "\n");
    EXPECT_EQ(s.read("args"), "0\n");
    EXPECT_EQ(s.read("stdout"), "/dev/null\n");
    EXPECT_EQ(s.read("fds").find("50\n"), std::string::npos) << s.read("fds");

    EXPECT_FALSE(process::startdetached("", nullptr, nullptr, true));
}
