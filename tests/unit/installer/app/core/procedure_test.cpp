#include "procedurefixture.h"

#include "installer/api/lumekotlstransport.h"
#include "installer/app/bundle/percentencode.h"
#include "installer/app/core/commandwords.h"

namespace {

TEST_F(procedure, TheBundleExample)
{
    script.installresults = {1, 5};
    EXPECT_EQ(run("-setcert newroot.pem ca.pem -setmc bs1.txt"), runend::CLOSE);
    EXPECT_EQ(texts.details.text(),
              A(TOKENLINE + "\nУстановка сертификатов:\n"
                            "Сертификат newroot.pem - успешно установлен\n"
                            "Сертификат ca.pem - Сертификат был загружен ранее: oбновление не требуется\n"
                            "\nУстановка бизнес-систем:\n"
                            "Список бизнес-систем bs1.txt - Ошибка при установке: ошибка формата\n"));
    EXPECT_EQ(texts.summary.text(), A("При выполнении установки возникли ошибки"));
    EXPECT_EQ(count(script.calls, "SetCertificate"), "1") << "the duplicate is not sent";
    EXPECT_EQ(script.calls[0], "Login 2 1234");
    EXPECT_EQ(script.calls.back(), "SetMC " + percentencode("business system one"));
    EXPECT_TRUE(user.messages.empty());
}

TEST_F(procedure, CommandLines)
{
    struct row {
        const char *why;
        std::string line;
        std::string details;  // after the token line
        bool errors;
        std::string unread; // the file word that cannot be read, if any
    } rows[] = {
        {"empty command line", "", "", false, ""},
        {"only -setcert", "-setcert", "\nУстановка сертификатов:\n", false, ""},
        {"a longer mode word switches too", "-setcertificates ca.pem",
         "\nУстановка сертификатов:\nСертификат ca.pem - Сертификат был загружен ранее: oбновление не требуется\n", false,
         ""},
        {"-setcer is a file name", "-setcer", "", true, "-setcer"},
        {"a full path is still joined to the directory", "-setmc /etc/hostname", "\nУстановка бизнес-систем:\n", true,
         "/etc/hostname"},
        {"quotes stay part of the words", "-setcert \"ca.pem\"", "\nУстановка сертификатов:\n", true,
         "\"ca.pem\""},
        {"a file before any mode word", "bs1.txt -setmc",
         "Файл bs1.txt пропущен: перед ним не указан режим (-setcert или -setmc)\n\nУстановка бизнес-систем:\n", true,
         ""},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.why);
        tokenscript fresh = script;
        script = fresh;
        user = scripteduser();
        installtexts t;
        EXPECT_EQ(runinstallation({"1", 1, r.line}, factoryfor(script), user, t), runend::CLOSE);
        EXPECT_EQ(t.details.text(), A(TOKENLINE + r.details));
        EXPECT_EQ(t.summary.text(), A(r.errors ? "При выполнении установки возникли ошибки" : "Установка успешно выполнена!"));
        EXPECT_EQ(user.messages.empty() ? std::string() : user.messages[0], r.unread.empty() ? "" : unreadable(r.unread));
        EXPECT_EQ(user.shown, std::vector<std::string>{"short"});
    }
}

TEST_F(procedure, LoginOutcomes)
{
    const std::string unreachable = TRANSPORT_CONNECT_FAILURE;
    const std::string nomedium(cp1251::lit<"LumekoTlsApi::GetSID0 не удалось прочитать rerevuz.url">.view());
    const std::string broken = "LumekoTlsApi::LoginBsnSys SID2";
    const std::string login = "Login 0 0000";
    const std::string failed = "Не удалось выполнить авторизацию на токене  [ код ";
    struct row {
        const char *why;
        std::deque<int> logins;
        std::string lasterror;
        std::vector<std::string> calls;
        std::string message; // UTF-8, followed by the last error and "]" when the login failed
        bool witherror;
    } rows[] = {
        {"wrong PIN", {29}, unreachable, {login}, "Введен неверный PIN\n", false},
        {"PIN blocked after a failure", {0, 25}, unreachable, {login, "pause", login},
         "Учетная запись (PIN) заблокирована. Воспользуйтесь web-интерфейсом электронного ключа (токена) для "
         "разблокировки\n",
         false},
        // Pauses come only after a login that could not reach the gateway, never after the
        // last attempt.
        {"five failures", {3, 0, 0, 0, 7}, unreachable, {login, login, "pause", login, "pause", login, "pause", login},
         failed + "7; ", true},
        {"no medium: waiting cannot help, retried at once", {0, 0, 0, 0, 0}, nomedium,
         {login, login, login, login, login}, failed + "0; ", true},
        {"a broken reply is not waited on either", {0, 0, 0, 0, 0}, broken, {login, login, login, login, login},
         failed + "0; ", true},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.why);
        script.calls.clear();
        script.logins = r.logins;
        script.lasterror = r.lasterror;
        user = scripteduser();
        installtexts t;
        EXPECT_EQ(runinstallation({"0000", 0, "-setcert ca.pem", countpause()}, factoryfor(script), user, t),
                  runend::STAYOPEN);
        EXPECT_EQ(script.calls, r.calls);
        ASSERT_EQ(user.messages.size(), 1u);
        EXPECT_EQ(user.messages[0], A(r.message) + (r.witherror ? r.lasterror + "]" : ""));
        EXPECT_EQ(t.details.text(), "");
        EXPECT_TRUE(user.shown.empty());
    }
}

TEST_F(procedure, EarlyStopsKeepTheDialogOpen)
{
    struct row {
        const char *why;
        std::function<void(tokenscript &)> setup;
        std::string message;
        bool tokenline;
    } rows[] = {
        {"token info refused", [](tokenscript &s) { s.inforesult = 4; }, "Не удалось получить информацию о токене  [ код 4; ]",
         false},
        {"root list refused", [](tokenscript &s) { s.listresults[OBJ_TYPE_ROOT] = -1; },
         "Не удалось получить список корневых сертификатов с токена  [ код -1; ]", true},
        {"root object refused", [](tokenscript &s) { s.lists[OBJ_TYPE_ROOT] = {"missing"}; },
         "Не удалось получить корневой сертификат с токена  [ код 5; ]", true},
        {"CA list refused", [](tokenscript &s) { s.listresults[OBJ_TYPE_CA] = 9; },
         "Не удалось получить список сертификатов УЦ с токена  [ код 9; ]", true},
        {"CA object too big", [](tokenscript &s) { s.objects["c1"] = std::string(9000, 'x'); },
         "Не удалось получить сертификат УЦ с токена  [ код 49; ]", true},
        {"gateway gone after login", [](tokenscript &s) { s.throwon = "GetObjectList 5"; },
         "Не удалось получить список сертификатов УЦ с токена  [ код 0; ::LumekoTlsTransport Failed connect to socket.]",
         true},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.why);
        tokenscript s = script;
        r.setup(s);
        user = scripteduser();
        installtexts t;
        EXPECT_EQ(runinstallation({"1", 1, "-setcert ca.pem"}, factoryfor(s), user, t), runend::STAYOPEN);
        ASSERT_EQ(user.messages.size(), 1u);
        EXPECT_EQ(user.messages[0], A(r.message));
        EXPECT_EQ(t.details.text(), r.tokenline ? A(TOKENLINE) : "");
        EXPECT_EQ(count(s.calls, "Set"), "0");
    }
}

TEST_F(procedure, GatewayComingUpDuringTheLoginAttempts)
{
    script.logins = {0, 0, 1};
    script.lasterror = TRANSPORT_CONNECT_FAILURE;
    EXPECT_EQ(run(""), runend::CLOSE);
    EXPECT_EQ(script.calls, (std::vector<std::string>{"Login 2 1234", "pause", "Login 2 1234", "pause", "Login 2 1234",
                                                      "GetTokenInfo", "GetObjectList 2", "GetObject r1",
                                                      "GetObjectList 5", "GetObject c1"}));
}

TEST_F(procedure, RetryAfterAStopAppendsTheTokenLineAgain)
{
    script.listresults[OBJ_TYPE_ROOT] = 2;
    EXPECT_EQ(run(""), runend::STAYOPEN);
    script.listresults.clear();
    EXPECT_EQ(run(""), runend::CLOSE);
    EXPECT_EQ(texts.details.text(), A(TOKENLINE + TOKENLINE));
}

TEST_F(procedure, FirmwareWithoutBusinessSystems)
{
    script.devcfg = "XRQ271Y";
    EXPECT_EQ(run("-setmc bs1.txt -setcert newroot.pem"), runend::CLOSE);
    EXPECT_EQ(afterstoken(), A("\nУстановка бизнес-систем:\n"
                               "Список бизнес-систем bs1.txt - Прошивка Вашего электронного ключа (токена) не "
                               "поддерживает загрузку бизнес систем\n"
                               "\nУстановка сертификатов:\n"
                               "Сертификат newroot.pem - успешно установлен\n"));
    EXPECT_EQ(count(script.calls, "SetMC"), "0");
    EXPECT_EQ(count(script.calls, "SetCertificate"), "1") << "certificates are still installed";
    EXPECT_EQ(texts.summary.text(), A("При выполнении установки возникли ошибки"));
}

TEST_F(procedure, FileContentAsSent)
{
    write("empty.txt", "");
    write("big.txt", std::string(9000, 'q'));
    write("zero.txt", std::string("ab\0cd", 5));
    EXPECT_EQ(run("-setmc empty.txt big.txt zero.txt"), runend::CLOSE);
    std::vector<std::string> sent;
    for (const auto &c : script.calls)
        if (c.starts_with("SetMC "))
            sent.push_back(c.substr(6));
    EXPECT_EQ(sent, (std::vector<std::string>{"", std::string(8192, 'q'), "ab"}));
    EXPECT_EQ(texts.summary.text(), A("Установка успешно выполнена!"));
}

TEST_F(procedure, InstallVerdicts)
{
    script.installresults = {12, 12, -3, 14, 0};
    script.throwon = "SetCertificate " + percentencode(fixture("cms_attrs.pem"));
    write("cms.pem", fixture("cms_attrs.pem"));
    write("other.pem", "-----BEGIN CERTIFICATE-----\nb3RoZXI=\n-----END CERTIFICATE-----\n");
    script.objects["c1"] = "";
    EXPECT_EQ(run("-setmc bs1.txt -setcert newroot.pem other.pem -setmc bs1.txt bs1.txt -setcert cms.pem"), runend::CLOSE);
    EXPECT_EQ(afterstoken(),
              A("\nУстановка бизнес-систем:\n"
                "Список бизнес-систем bs1.txt - Список бизнес-систем был загружен ранее: обновление не требуется\n"
                "\nУстановка сертификатов:\n"
                "Сертификат newroot.pem - Сертификат был загружен ранее: oбновление не требуется\n"
                "Сертификат other.pem - Ошибка при установке: ошибка\n"
                "\nУстановка бизнес-систем:\n"
                "Список бизнес-систем bs1.txt - Ошибка при установке: ошибка\n"
                "Список бизнес-систем bs1.txt - Ошибка при установке: ОК\n"
                "\nУстановка сертификатов:\n"
                "Сертификат cms.pem - Ошибка при установке: ::LumekoTlsTransport Failed connect to socket.\n"));
}

TEST_F(procedure, SameFileTwiceIsSentTwice)
{
    script.installresults = {1, 12};
    EXPECT_EQ(run("-setcert newroot.pem newroot.pem"), runend::CLOSE);
    EXPECT_EQ(count(script.calls, "SetCertificate"), "2");
    EXPECT_EQ(texts.summary.text(), A("Установка успешно выполнена!"));
}

TEST_F(procedure, MoreThan75CertificatesAreReported)
{
    std::vector<std::string> names;
    for (int k = 0; k < 80; ++k) {
        names.push_back("a-long-object-name-" + std::to_string(k));
        script.objects[names.back()] = "x";
    }
    script.lists[OBJ_TYPE_ROOT] = names;
    EXPECT_EQ(run("-setcert ca.pem"), runend::CLOSE);
    EXPECT_EQ(count(script.calls, "GetObject a-long-object-name-"), "75");
    EXPECT_EQ(count(script.calls, "GetObject a-long-object-name-74"), "1") << "names longer than 15 are passed whole";
    EXPECT_EQ(afterstoken(), A("На токене больше 75 корневых сертификатов: с файлами сверены первые 75\n"
                               "\nУстановка сертификатов:\n"
                               "Сертификат ca.pem - Сертификат был загружен ранее: oбновление не требуется\n"));
}

TEST_F(procedure, FullDetailsSayItInsteadOfCuttingALine)
{
    std::string line;
    for (int k = 0; k < 200; ++k)
        line += " newroot.pem";
    EXPECT_EQ(run("-setcert" + line), runend::CLOSE);
    const std::string &d = texts.details.text();
    const std::string note = A("\nОтчёт переполнен: дальнейшие строки не поместились.\n");
    EXPECT_LE(d.size(), 8191u);
    ASSERT_GT(d.size(), note.size());
    EXPECT_EQ(d.substr(d.size() - note.size()), note);
    EXPECT_EQ(d[d.size() - note.size() - 1], '\n') << "the last whole line ends before the note";
    EXPECT_EQ(count(script.calls, "SetCertificate"), "200") << "every file is still installed";
}

TEST_F(procedure, CyrillicFileNamesAreShownInTheCodePage)
{
    // The command line has the names as the system's file calls take them.
    write("корень.pem", fixture("root.pem"));
    EXPECT_EQ(run(files::nameofutf8("-setcert корень.pem нет.pem")), runend::CLOSE);
    EXPECT_EQ(afterstoken(), A("\nУстановка сертификатов:\n"
                               "Сертификат корень.pem - Сертификат был загружен ранее: oбновление не требуется\n"));
    ASSERT_EQ(user.messages.size(), 1u);
    EXPECT_EQ(user.messages[0], unreadable(files::nameofutf8("нет.pem")));
    EXPECT_NE(user.messages[0].find(A("нет.pem")), std::string::npos) << "shown in the code page";
}

TEST(CommandWords, SplittingAndJoining)
{
    EXPECT_EQ(commandwords(" \t-setcert\r\na.pem\vb.pem\fc \"d e\" "),
              (std::vector<std::string>{"-setcert", "a.pem", "b.pem", "c", "\"d", "e\""}));
    EXPECT_TRUE(commandwords(" \t\n").empty());
    const char *argv[] = {"certinstaller", "-setcert", "a b.pem", "c.pem"};
    EXPECT_EQ(joinarguments(4, argv), "-setcert a b.pem c.pem");
    EXPECT_EQ(joinarguments(1, argv), "");
    EXPECT_EQ(classifyword("-setcer"), wordkind::FILENAME);
    EXPECT_EQ(classifyword("-setmcx"), wordkind::SETMC);
    EXPECT_EQ(classifyword("-setcertx"), wordkind::SETCERT);
}

TEST_F(procedure, ResultsSequence)
{
    user.detailsanswers = {true, true};
    user.backanswers = {true};
    EXPECT_EQ(run(""), runend::CLOSE);
    EXPECT_EQ(user.shown, (std::vector<std::string>{"short", "detailed", "short", "detailed"}));
}

} // namespace
