// Windows refuses to remove a process's working directory, but the working directory is
// lost as well when its name has a letter Windows-1251 cannot spell: file words joined to
// another spelling would name other files.
#include "../procedurefixture.h"

namespace {

TEST_F(procedure, AFolderWithoutA1251NameReadsNoFile)
{
    fs::path unspelt = dir_ / fs::path(u8"書類");
    fs::create_directories(unspelt);
    fs::current_path(unspelt);
    write("bs1.txt", "business system one");
    EXPECT_EQ(run("-setmc bs1.txt"), runend::CLOSE);
    fs::current_path(dir_);
    EXPECT_EQ(count(script.calls, "SetMC"), "0");
    ASSERT_EQ(user.messages.size(), 1u);
    EXPECT_EQ(user.messages[0].rfind(A("Не удалось определить текущую папку, файлы не установлены: "), 0), 0u)
        << user.messages[0];
    EXPECT_EQ(texts.summary.text(), A("При выполнении установки возникли ошибки"));
}

} // namespace
