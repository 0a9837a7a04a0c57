// A FIFO named on the installer's command line: Linux only (Windows has no FIFO in the file
// system; its named pipes are refused in tests/unit/common/win32/system_test.cpp).
#include "installer/app/bundle/filecontent.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

TEST(FileContent, AFifoNeitherHangsNorCounts)
{
    auto dir = std::filesystem::temp_directory_path() / ("bundle_fifo_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    std::string content;
    EXPECT_FALSE(readfilecontent((dir / "fifo").string(), content));
    std::filesystem::remove_all(dir);
}

} // namespace
