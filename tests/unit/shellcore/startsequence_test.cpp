// The start's order and its messages, driven by a scripted face: which steps run, in which
// order, what ends the start with which exit code, and what a "/silent" start keeps quiet.
#include "common/mediaroots.h"
#include "common/tokenproto.h"
#include "gateway/shellcore/shelltext.h"
#include "gateway/shellcore/startsequence.h"

#include "scriptedtoken.h"
#include "testplace.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// A face that records every call as one word and answers as the test sets it.
class scriptedface final : public shellface {
public:
    lockresult lock = lockresult::HELD;
    bool yes = true;
    bool tokenthere = true;
    bool portfree = true;
    std::string browser = "/usr/bin/browser";
    std::vector<std::string> calls;
    std::vector<std::string> texts; // what was asked, shown, printed or opened
    scriptedtoken device;

    void prepare() override { calls.push_back("prepare"); }
    std::string findbrowser() override
    {
        calls.push_back("findbrowser");
        return browser;
    }
    lockresult takelock() override
    {
        calls.push_back("takelock");
        return lock;
    }
    bool ask(const std::u16string &question) override
    {
        calls.push_back("ask");
        texts.push_back(u16toutf8(question));
        return yes;
    }
    void notice(const std::u16string &text) override
    {
        calls.push_back("notice");
        texts.push_back(u16toutf8(text));
    }
    void notifynotoken() override { calls.push_back("notifynotoken"); }
    void printerror(const std::string &line) override
    {
        calls.push_back("printerror");
        texts.push_back(line);
    }
    bool openpage(const std::string &program, const std::u16string &url) override
    {
        calls.push_back("openpage");
        texts.push_back(program + " " + u16toutf8(url));
        return true;
    }
    bool connecttoken() override
    {
        calls.push_back("connecttoken");
        return tokenthere;
    }
    tokenlink &token() override { return device; }
    void disconnecttoken() override { calls.push_back("disconnecttoken"); }
    void setmessages(messagesink sink) override
    {
        calls.push_back(sink == messagesink::NONE    ? "messages:none"
                        : sink == messagesink::QUIET ? "messages:quiet"
                                                     : "messages:shown");
    }
    bool startserving() override
    {
        calls.push_back("startserving");
        return portfree;
    }
    void stopserving() override { calls.push_back("stopserving"); }
    void openwindow() override { calls.push_back("openwindow"); }
    void pause(unsigned milliseconds) override { calls.push_back("pause:" + std::to_string(milliseconds)); }
    void runwindow() override { calls.push_back("runwindow"); }
};

using calllist = std::vector<std::string>;

// Runs each test in a directory of its own with no removable media, so that the start page
// is the one the test puts there, or none.
class startsequence : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved = std::filesystem::current_path();
        dir = makescratchfolder("startsequence-");
        ASSERT_FALSE(dir.empty());
        std::filesystem::current_path(dir);
        std::filesystem::create_directory("media");
        setvariable(MEDIA_ROOTS_ENV, (dir + "/media").c_str());
    }
    void TearDown() override
    {
        std::filesystem::current_path(saved);
        setvariable(MEDIA_ROOTS_ENV, nullptr);
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
    void startpage(const char *url)
    {
        FILE *f = std::fopen("rerevuz.url", "wb");
        ASSERT_NE(f, nullptr);
        std::fprintf(f, "[InternetShortcut]\r\nURL=%s\r\n", url);
        std::fclose(f);
    }

    std::filesystem::path saved;
    std::string dir;
    scriptedface face;
};

} // namespace

TEST_F(startsequence, normalstartservesthenopensthepage)
{
    startpage("http://localhost:28016/lumekolocal/ab/");
    EXPECT_EQ(runstart(face, startmode::NORMAL), START_ENDED);
    EXPECT_EQ(face.calls, (calllist{"prepare", "findbrowser", "takelock", "connecttoken",
                                    "messages:shown", "startserving", "openwindow", "pause:1000",
                                    "openpage", "messages:shown", "runwindow", "stopserving",
                                    "messages:none", "disconnecttoken"}));
    EXPECT_EQ(face.texts, (calllist{"/usr/bin/browser http://localhost:28016/lumekolocal/ab/"}));
}

// "/silent": the messages are dropped until the window runs, and no browser opens.
TEST_F(startsequence, silentstartopensnothing)
{
    startpage("http://h/");
    EXPECT_EQ(runstart(face, startmode::SILENT), START_ENDED);
    EXPECT_EQ(face.calls, (calllist{"prepare", "findbrowser", "takelock", "connecttoken",
                                    "messages:quiet", "startserving", "openwindow", "pause:1000",
                                    "messages:shown", "runwindow", "stopserving", "messages:none",
                                    "disconnecttoken"}));
}

// Without a start page no browser is looked for, and none is opened.
TEST_F(startsequence, nopagenobrowser)
{
    EXPECT_EQ(runstart(face, startmode::NORMAL), START_ENDED);
    EXPECT_EQ(face.calls, (calllist{"prepare", "takelock", "connecttoken", "messages:shown",
                                    "startserving", "openwindow", "pause:1000", "messages:shown",
                                    "runwindow", "stopserving", "messages:none", "disconnecttoken"}));
}

TEST_F(startsequence, anothergatewayrunning)
{
    startpage("http://h/");
    face.lock = lockresult::BUSY;
    EXPECT_EQ(runstart(face, startmode::NORMAL), START_ENDED);
    EXPECT_EQ(face.calls, (calllist{"prepare", "findbrowser", "takelock", "ask", "openpage"}));
    EXPECT_EQ(face.texts[0], "Приложение Lumeko-TLS уже запущено.\nОткрыть страницу приложения в браузере ?");

    face.calls.clear();
    face.yes = false;
    EXPECT_EQ(runstart(face, startmode::NORMAL), START_ENDED);
    EXPECT_EQ(face.calls, (calllist{"prepare", "findbrowser", "takelock", "ask"}));

    face.calls.clear();
    face.texts.clear();
    EXPECT_EQ(runstart(face, startmode::SILENT), START_ENDED);
    EXPECT_EQ(face.calls, (calllist{"prepare", "findbrowser", "takelock", "printerror"}));
    EXPECT_NE(face.texts[0].find("уже запущен"), std::string::npos);
}

// Without a lock at all the gateway still starts, and says so.
TEST_F(startsequence, nolockstartsanyway)
{
    face.lock = lockresult::FAILED;
    EXPECT_EQ(runstart(face, startmode::NORMAL), START_ENDED);
    EXPECT_EQ(face.calls, (calllist{"prepare", "takelock", "printerror", "connecttoken",
                                    "messages:shown", "startserving", "openwindow", "pause:1000",
                                    "messages:shown", "runwindow", "stopserving", "messages:none",
                                    "disconnecttoken"}));
}

TEST_F(startsequence, notokenendswithone)
{
    face.tokenthere = false;
    EXPECT_EQ(runstart(face, startmode::NORMAL), START_NOTOKEN);
    EXPECT_EQ(face.calls, (calllist{"prepare", "takelock", "connecttoken", "notice"}));
    EXPECT_EQ(face.texts, (calllist{"Ошибка! Не удается открыть Corvalent KARVEX Device."}));

    face.calls.clear();
    EXPECT_EQ(runstart(face, startmode::SILENT), START_NOTOKEN);
    EXPECT_EQ(face.calls, (calllist{"prepare", "takelock", "connecttoken", "notifynotoken"}));
}

TEST_F(startsequence, firmwareupdateswitchesandends)
{
    startpage("http://h/");
    EXPECT_EQ(runstart(face, startmode::FWUPDATE), START_ENDED);
    EXPECT_EQ(face.calls, (calllist{"prepare", "findbrowser", "takelock", "connecttoken",
                                    "disconnecttoken"}));
    ASSERT_EQ(face.device.sent.size(), 1u);
    EXPECT_EQ(face.device.sent[0].ins, INS_FIRMWARE_UPDATE);
    EXPECT_TRUE(face.device.sent[0].data.empty());
}

// A port held elsewhere ends the start with 2, after saying so: in a box, or under
// "/silent" on standard error.
TEST_F(startsequence, portheldendswithtwo)
{
    face.portfree = false;
    EXPECT_EQ(runstart(face, startmode::NORMAL), START_NOPORT);
    EXPECT_EQ(face.calls, (calllist{"prepare", "takelock", "connecttoken", "messages:shown",
                                    "startserving", "notice", "messages:none", "disconnecttoken"}));
    ASSERT_EQ(face.texts.size(), 1u);
    EXPECT_NE(face.texts[0].find("28016"), std::string::npos) << face.texts[0];
    EXPECT_NE(face.texts[0].find("\nБраузер не сможет работать через шлюз, поэтому tokengate "
                                 "завершает работу."),
              std::string::npos)
        << face.texts[0];

    face.calls.clear();
    face.texts.clear();
    EXPECT_EQ(runstart(face, startmode::SILENT), START_NOPORT);
    EXPECT_EQ(face.calls, (calllist{"prepare", "takelock", "connecttoken", "messages:quiet",
                                    "startserving", "printerror", "messages:none", "disconnecttoken"}));
    EXPECT_EQ(face.texts[0].rfind("tokengate: ", 0), 0u);
    EXPECT_EQ(face.texts[0].back(), '\n');
}
