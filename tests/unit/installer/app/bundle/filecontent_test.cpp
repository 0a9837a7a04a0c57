// How the installer reads a bundle file: the size limit, the first zero byte, the bytes as
// they are on disk (a text-mode read would fold CR LF and stop at 0x1A on Windows), and no
// hang or success on what is no regular file.
#include "installer/app/bundle/filecontent.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>

namespace {

TEST(FileContent, LimitZeroByteAndRawBytes)
{
    auto dir = std::filesystem::temp_directory_path() /
               ("bundle_test_" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    std::filesystem::create_directories(dir);
    auto write = [&](const char *name, const std::string &bytes) {
        std::ofstream((dir / name).string(), std::ios::binary) << bytes;
        return (dir / name).string();
    };
    struct row {
        const char *name;
        std::string bytes;
        std::string content;
    } rows[] = {
        {"empty", "", ""},
        {"big", std::string(9000, 'q'), std::string(8192, 'q')},
        {"zero", std::string("ab\0cd", 5), "ab"},
        {"crlf", "-----BEGIN\r\nMIIB\r\n\r\n", "-----BEGIN\r\nMIIB\r\n\r\n"},
        {"eof", "ab\x1A" "cd\x1A", "ab\x1A" "cd\x1A"},
        {"high", "\xC0\xFF\x98\r", "\xC0\xFF\x98\r"},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        std::string content = "stale";
        EXPECT_TRUE(readfilecontent(write(r.name, r.bytes), content));
        EXPECT_EQ(content, r.content);
    }
    const std::string refused[] = {
        (dir / "missing").string(),
        dir.string(), // a directory is no file
        TEST_DEVICE,  // neither is a device, which might never end
    };
    for (const std::string &path : refused) {
        SCOPED_TRACE(path);
        std::string content = "stale";
        EXPECT_FALSE(readfilecontent(path, content));
        EXPECT_EQ(content, "");
    }
    std::filesystem::remove_all(dir);
}

} // namespace
