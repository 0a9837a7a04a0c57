// The shortcut file's row that only Linux can show: a FIFO under the shortcut's name.
#include "common/files.h"
#include "gateway/shellcore/shortcutfile.h"
#include "testplace.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>

// A FIFO that no writer will ever open gives no address, at once: opening it for reading the
// ordinary way would wait for good.
TEST(shortcutfile, fifogivesnoaddress)
{
    std::string dir = makescratchfolder("shellcore-fifo-");
    ASSERT_FALSE(dir.empty());
    std::string fifo = dir + "/fifo.url";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(files::isregularfile(fifo.c_str()));
    EXPECT_EQ(readstarturl(fifo.c_str()), "");
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
}
