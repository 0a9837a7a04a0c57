// The platform layer through the interfaces the cores use: the rows that mean the same on
// Linux and Windows. What only one system shows is in posix/platform_test.cpp (Linux) and
// win32/system_test.cpp (Windows).
#include "common/files.h"
#include "common/netio.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

// A scratch folder for one test in the system's temporary folder, removed with it.
struct scratch {
    fs::path dir;
    scratch()
    {
        dir = fs::temp_directory_path() /
              ("platformtest." + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
        fs::create_directory(dir);
    }
    ~scratch() { fs::remove_all(dir); }
    std::string write(const char *name, const std::string &bytes) const
    {
        std::string path = (dir / name).string();
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
};

// A connected pair over loopback; all three sockets closed with it.
struct tcppair {
    int listener = -1, client = -1, server = -1;
    tcppair()
    {
        listener = netio::listentcp(netio::loopback(), 0, 4);
        int port = netio::localport(listener);
        client = netio::connectblocking(netio::loopback(), static_cast<uint16_t>(port));
        for (int tries = 0; server < 0 && tries < 1000; ++tries)
            server = netio::acceptnb(listener);
    }
    ~tcppair()
    {
        netio::closefd(listener);
        netio::closefd(client);
        netio::closefd(server);
    }
};

} // namespace

TEST(netio, aheldaddressisreportedasinuse)
{
    int first = netio::listentcp(netio::loopback(), 0, 4);
    ASSERT_GE(first, 0);
    int port = netio::localport(first);
    ASSERT_GT(port, 0);
    int second = netio::listentcp(netio::loopback(), static_cast<uint16_t>(port), 4);
    EXPECT_LT(second, 0);
    EXPECT_EQ(netio::lasterror(), netio::neterror::ADDRINUSE);
    netio::closefd(second);
    netio::closefd(first);
    EXPECT_EQ(first, -1);
    EXPECT_EQ(netio::localport(first), -1);
}

TEST(netio, shutdownsendendsthepeersstreamafterthedata)
{
    tcppair p;
    ASSERT_GE(p.server, 0);
    EXPECT_EQ(netio::localport(p.server), netio::localport(p.listener));
    char buffer[8];
    EXPECT_EQ(netio::recvsome(p.server, buffer, sizeof buffer), -2) << "nothing sent yet";
    EXPECT_EQ(netio::lasterror(), netio::neterror::WOULDBLOCK);
    EXPECT_FALSE(netio::hasunread(p.server));

    ASSERT_EQ(netio::sendonce(p.client, "abc", 3), 3);
    netio::shutdownsend(p.client);
    // The bytes arrive, then the end of the stream; the other direction stays open.
    netio::iosize got = 0;
    for (int tries = 0; got < 3 && tries < 100000; ++tries)
        if (netio::iosize n = netio::recvsome(p.server, buffer + got, sizeof buffer - static_cast<size_t>(got)); n > 0)
            got += n;
    ASSERT_EQ(got, 3);
    EXPECT_EQ(std::string(buffer, 3), "abc");
    netio::iosize end = -2;
    for (int tries = 0; end == -2 && tries < 100000; ++tries)
        end = netio::recvsome(p.server, buffer, sizeof buffer);
    EXPECT_EQ(end, 0);
    EXPECT_EQ(netio::sendsome(p.server, "z", 1), 1);
    EXPECT_EQ(netio::recvonce(p.client, buffer, sizeof buffer), 1);
}

TEST(netio, unreadbytesareseen)
{
    tcppair p;
    ASSERT_GE(p.server, 0);
    EXPECT_FALSE(netio::hasunread(p.server));
    ASSERT_TRUE(netio::sendall(p.client, "hello", 5));
    bool seen = false;
    for (int tries = 0; !seen && tries < 100000; ++tries)
        seen = netio::hasunread(p.server);
    EXPECT_TRUE(seen);
    EXPECT_TRUE(netio::hasunread(-1)) << "unknown counts as unread";
}

TEST(netio, anidleblockingreceivegivesupasawouldblock)
{
    tcppair p;
    ASSERT_GE(p.client, 0);
    netio::setidletimeout(p.client, 1);
    char buffer[4];
    EXPECT_EQ(netio::recvonce(p.client, buffer, sizeof buffer), -1);
    EXPECT_EQ(netio::lasterror(), netio::neterror::WOULDBLOCK);
    // The number a message shows is the system's own for that failure.
    EXPECT_EQ(netio::lastcode(), netio::codeof(netio::neterror::WOULDBLOCK));
}

TEST(netio, parseipv4takesonlyadottedquad)
{
    struct row {
        const char *text;
        bool ok;
        uint32_t addr; // network byte order, as the bytes appear
    };
    const uint8_t tenone[4] = {10, 0, 0, 1};
    uint32_t ten;
    std::memcpy(&ten, tenone, 4);
    const row rows[] = {
        {"10.0.0.1", true, ten},
        {"127.0.0.1", true, netio::loopback()},
        {"10.0.0", false, 0},
        {"10.0.0.256", false, 0},
        {" 10.0.0.1", false, 0},
        {"10.0.0.1 ", false, 0},
        {"localhost", false, 0},
        {"::1", false, 0},
        {"", false, 0},
        {nullptr, false, 0},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.text == nullptr ? "(null)" : r.text);
        uint32_t addr = 0x5a5a5a5a;
        EXPECT_EQ(netio::parseipv4(r.text, addr), r.ok);
        EXPECT_EQ(addr, r.ok ? r.addr : 0x5a5a5a5a) << "untouched on failure";
    }
}

TEST(netio, resolvingnamesaverdict)
{
    uint32_t addr = 0;
    int code = 0;
    EXPECT_EQ(netio::resolveipv4("127.0.0.1", addr, code), netio::resolved::RESOLVED);
    EXPECT_EQ(addr, netio::loopback());
    EXPECT_NE(netio::resolveipv4("no-such-host.invalid", addr, code), netio::resolved::RESOLVED);
    EXPECT_NE(code, 0);
    // Windows' own resolver would answer an empty name with the computer's addresses.
    EXPECT_EQ(netio::resolveipv4("", addr, code), netio::resolved::NOHOST);
    EXPECT_TRUE(netio::startup());
}

TEST(files, readregularreadsonlyregularfilesandnevermorethanasked)
{
    scratch s;
    const std::string full = s.write("full", std::string("ab\0c\r\n\x1A" "d", 8));
    const std::string empty = s.write("empty", "");
    struct row {
        std::string path;
        size_t cap;
        long result;
        std::string bytes;
    };
    const row rows[] = {
        {full, 16, 8, std::string("ab\0c\r\n\x1A" "d", 8)}, // the bytes as they are, never text
        {full, 3, 3, std::string("ab\0", 3)},
        {empty, 16, 0, ""},
        {s.dir.string(), 16, -1, ""}, // a directory
        {(s.dir / "missing").string(), 16, -1, ""},
        {TEST_DEVICE, 16, -1, ""}, // a device, which may never end
        {"", 16, -1, ""},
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
    EXPECT_FALSE(files::isregularfile(s.dir.string().c_str()));
    EXPECT_FALSE(files::isregularfile(TEST_DEVICE));
    EXPECT_FALSE(files::isexecutable(full.c_str()));
    EXPECT_TRUE(files::exists(s.dir.string().c_str()));
    EXPECT_FALSE(files::exists((s.dir / "missing").string().c_str()));
}

TEST(files, arelativepathcountsfromtheworkingdirectory)
{
    std::string here, why;
    ASSERT_TRUE(files::currentdirectory(here, why)) << why;
    EXPECT_TRUE(files::isabsolute(here));
    EXPECT_EQ(files::absolutepath("a.cer"), files::joinpath(here, "a.cer"));
    EXPECT_EQ(files::absolutepath(here), here);
    EXPECT_EQ(files::absolutepath(""), "") << "no path is no program";
    const std::string self = files::selfdirectory();
    EXPECT_TRUE(files::isabsolute(self)) << self;
    EXPECT_FALSE(files::isabsolute("a.cer"));
    EXPECT_FALSE(files::isabsolute(""));
}
