// Linux lets a process's working directory be removed under it; Windows refuses to remove
// it (tests/unit/installer/app/core/win32/ has Windows' own way to lose it).
#include "../procedurefixture.h"

namespace {

TEST_F(procedure, AFolderThatIsGoneReadsNoFileFromTheRoot)
{
    // Without a current directory no file word may become a path from "/", where a file of
    // the same name would be read and installed.
    fs::path gone = dir_ / "gone";
    fs::create_directories(gone);
    fs::current_path(gone);
    fs::remove(gone);
    EXPECT_EQ(run("-setmc etc/hostname"), runend::CLOSE);
    fs::current_path(dir_);
    EXPECT_EQ(count(script.calls, "SetMC"), "0");
    ASSERT_EQ(user.messages.size(), 1u);
    EXPECT_EQ(user.messages[0].rfind(A("Не удалось определить текущую папку, файлы не установлены: "), 0), 0u)
        << user.messages[0];
    EXPECT_EQ(texts.summary.text(), A("При выполнении установки возникли ошибки"));
}

} // namespace
