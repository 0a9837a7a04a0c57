// How the installer reads a bundle file: the size limit, the first zero byte, and no hang
// or success on what is no regular file.
#include "installer/app/bundle/filecontent.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

TEST(FileContent, LimitAndZeroByte)
{
    auto dir = std::filesystem::temp_directory_path() / ("bundle_test_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    auto write = [&](const char *name, const std::string &bytes) {
        std::ofstream((dir / name).string(), std::ios::binary) << bytes;
        return (dir / name).string();
    };
    std::string content;
    EXPECT_TRUE(readfilecontent(write("empty", ""), content));
    EXPECT_EQ(content, "");
    EXPECT_TRUE(readfilecontent(write("big", std::string(9000, 'q')), content));
    EXPECT_EQ(content, std::string(8192, 'q'));
    EXPECT_TRUE(readfilecontent(write("zero", std::string("ab\0cd", 5)), content));
    EXPECT_EQ(content, "ab");
    EXPECT_FALSE(readfilecontent((dir / "missing").string(), content));
    EXPECT_FALSE(readfilecontent(dir.string(), content)) << "a directory is no file";
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    EXPECT_FALSE(readfilecontent((dir / "fifo").string(), content)) << "a FIFO must neither hang nor count as a file";
    std::filesystem::remove_all(dir);
}

} // namespace
