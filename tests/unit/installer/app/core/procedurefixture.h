// The installation procedure run in a bundle folder of its own, the process's current
// directory, against a scripted token and user.
#pragma once

#include "common/codepage.h"
#include "common/files.h"
#include "installer/app/core/installprocedure.h"
#include "tests/unit/installer/fixtures.h"
#include "tests/unit/installer/scriptedapi.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <string_view>

namespace fs = std::filesystem;

inline std::string A(const std::string &utf8)
{
    return utf8toansi(utf8);
}

inline std::string count(const std::vector<std::string> &calls, const std::string &prefix)
{
    return std::to_string(std::count_if(calls.begin(), calls.end(), [&](const std::string &c) { return c.starts_with(prefix); }));
}

inline const std::string TOKENLINE = "Серийный номер: 0042; F/w: KARVEX-2; Номер сборки: 77\n";

// Each test runs in a bundle folder of its own, the process's current directory.
class procedure : public testing::Test {
protected:
    void SetUp() override
    {
        saved_ = fs::current_path();
        dir_ = fs::temp_directory_path() / ("procedure_test_" + std::to_string(::getpid()) + "_" +
                                             testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        fs::current_path(dir_);
        write("newroot.pem", "-----BEGIN CERTIFICATE-----\nbmV3IHJvb3Q=\n-----END CERTIFICATE-----\n");
        write("ca.pem", fixture("root.pem"));
        write("bs1.txt", "business system one");
        // The token holds the same certificate inside a CMS container, among its CAs.
        script.lists[OBJ_TYPE_ROOT] = {"r1"};
        script.lists[OBJ_TYPE_CA] = {"c1"};
        script.objects["r1"] = "garbage the decoder rejects";
        script.objects["c1"] = fixture("cms_attrs.pem");
    }
    void TearDown() override
    {
        fs::current_path(saved_);
        fs::remove_all(dir_);
    }
    // name in UTF-8, created as the system spells it (on Windows its UTF-16 name).
    static void write(const std::string &name, const std::string &bytes)
    {
        std::ofstream(fs::path(std::u8string_view(reinterpret_cast<const char8_t *>(name.data()), name.size())),
                      std::ios::binary)
            << bytes;
    }
    // The message for a file word that could not be read, with the path the procedure
    // made of it in the bundle folder.
    static std::string unreadable(const std::string &word)
    {
        std::string directory, why;
        EXPECT_TRUE(files::currentdirectory(directory, why)) << why;
        return A("Не удалось считать : \n") + files::shownname(files::joinpath(directory, word));
    }
    runend run(const std::string &commandline, const std::string &pin = "1234", int account = 2)
    {
        return runinstallation({pin, account, commandline, countpause()}, factoryfor(script), user, texts);
    }
    std::function<void()> countpause()
    {
        return [this] { script.calls.push_back("pause"); };
    }
    std::string afterstoken() const { return texts.details.text().substr(texts.details.text().find('\n') + 1); }

    fs::path saved_, dir_;
    tokenscript script;
    scripteduser user;
    installtexts texts;
};
