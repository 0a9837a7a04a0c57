// Windows' program names in the gateway's start: the drive's "ostrel.exe" and "start.exe",
// and "tokengate.exe" beside the installer before any on the search path. The files here
// are no programs, so nothing really starts; which one would is what startgateway returns.
#include "common/files.h"
#include "installer/api/sessiondiscovery.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

class drive : public testing::Test {
protected:
    void SetUp() override
    {
        root_ = fs::temp_directory_path() /
                ("startgateway_test_" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(root_);
        fs::create_directories(root_);
    }
    void TearDown() override { fs::remove_all(root_); }
    std::string file(const std::string &name)
    {
        std::ofstream(root_ / name, std::ios::binary) << "not a program";
        return at(name);
    }
    std::string at(const std::string &name) const { return files::joinpath(root(), name); }
    std::string root() const { return root_.string(); }

    fs::path root_;
};

TEST_F(drive, theprogramsonthedriveendinexe)
{
    struct row {
        const char *why;
        std::vector<std::string> present;
        std::string started;
    } rows[] = {
        {"ostrel.exe first", {"ostrel.exe", "start.exe"}, "ostrel.exe"},
        {"start.exe without ostrel.exe", {"start.exe"}, "start.exe"},
        {"names without .exe are no programs", {"ostrel", "start", "start.exe"}, "start.exe"},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.why);
        fs::remove_all(root_);
        fs::create_directories(root_);
        for (const std::string &name : r.present)
            file(name);
        EXPECT_EQ(startgateway(root()), at(r.started));
    }
}

TEST_F(drive, withoutoneonthedrivethegatewaybesidetheinstallerstarts)
{
    const std::string self = files::selfdirectory();
    ASSERT_FALSE(self.empty());
    const std::string beside = files::joinpath(self, "tokengate.exe");
    ASSERT_FALSE(files::exists(beside.c_str())) << "a real tokengate.exe is in the test's folder";
    file("ostrel");
    std::ofstream(beside, std::ios::binary) << "not a program";
    const std::string started = startgateway(root());
    fs::remove(beside);
    EXPECT_EQ(started, beside);
    const std::string said = describestart(root(), started);
    for (const std::string &tried : {at("ostrel.exe"), at("start.exe"), beside})
        EXPECT_NE(said.find(tried), std::string::npos) << tried << " in " << said;
}

} // namespace
