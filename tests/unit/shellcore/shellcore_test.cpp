// The shell's decisions that need no window: command line, start page, tooltip, the proxy
// fields and their checks, the control window's lines and the removal rule.
#include "common/files.h"
#include "common/tokenproto.h"
#include "gateway/shellcore/controlstate.h"
#include "gateway/shellcore/messagegate.h"
#include "gateway/shellcore/notices.h"
#include "gateway/shellcore/proxyform.h"
#include "gateway/shellcore/proxystore.h"
#include "gateway/token/gatesettings.h"
#include "gateway/shellcore/removal.h"
#include "gateway/shellcore/shelltext.h"
#include "gateway/shellcore/shortcutfile.h"
#include "gateway/shellcore/startoptions.h"
#include "gateway/shellcore/startpage.h"
#include "gateway/shellcore/startpagemessage.h"
#include "gateway/shellcore/tooltip.h"
#include "gateway/shellcore/traymenu.h"

#include "scriptedtoken.h"
#include "testplace.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Shown in failure messages as text rather than code units.
std::string shown(const std::u16string &text)
{
    return u16toutf8(text);
}

// A private directory for the test's files, removed with its contents.
class scratchdir {
public:
    scratchdir() : path(makescratchfolder("shellcore-")) {}
    ~scratchdir()
    {
        std::error_code ignored;
        if (!path.empty())
            std::filesystem::remove_all(path, ignored);
    }
    std::string file(const char *name) const { return path + "/" + name; }
    std::string path;
};

void writefile(const std::string &path, const std::string &content)
{
    FILE *f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fwrite(content.data(), 1, content.size(), f), content.size());
    std::fclose(f);
}

} // namespace

TEST(startoptions, modesfromthewholecommandline)
{
    struct row {
        const char *name;
        std::vector<const char *> arguments;
        startmode expected;
    };
    const row rows[] = {
        {"nothing", {}, startmode::NORMAL},
        {"silent", {"/silent"}, startmode::SILENT},
        {"silent, upper case", {"/SILENT"}, startmode::SILENT},
        {"silent, mixed case", {"/SiLeNt"}, startmode::SILENT},
        {"fwupdate", {"/fwupdate"}, startmode::FWUPDATE},
        {"fwupdate, upper case", {"/FWUPDATE"}, startmode::FWUPDATE},
        {"switch and more words is ordinary", {"/silent", "x"}, startmode::NORMAL},
        {"two switches is ordinary", {"/silent", "/fwupdate"}, startmode::NORMAL},
        {"help", {"--help"}, startmode::HELP},
        {"help, short", {"-h"}, startmode::HELP},
        {"help, question mark", {"-?"}, startmode::HELP},
        {"help, Windows form", {"/?"}, startmode::HELP},
        {"help, question mark and more", {"/?", "x"}, startmode::NORMAL},
        {"version", {"--version"}, startmode::VERSION},
        {"diagnose", {"--diagnose"}, startmode::DIAGNOSE},
        {"options keep their case", {"--HELP"}, startmode::NORMAL},
        {"an option and more is ordinary", {"--version", "x"}, startmode::NORMAL},
        {"switch with a tail", {"/silently"}, startmode::NORMAL},
        {"unix-style option", {"--silent"}, startmode::NORMAL},
        {"blank before the switch", {" /silent"}, startmode::NORMAL},
    };
    for (const row &r : rows) {
        std::vector<const char *> argv{"tokengate"};
        argv.insert(argv.end(), r.arguments.begin(), r.arguments.end());
        EXPECT_EQ(parsestartmode(static_cast<int>(argv.size()), argv.data()), r.expected) << r.name;
    }
}

TEST(startoptions, unknownlinesarenamed)
{
    struct row {
        std::string commandline;
        bool named;
    };
    const row rows[] = {{"", false},        {"/SILENT", false},     {"-?", false},
                        {"--silent", true}, {"/silent now", true},  {"файл.url", true}};
    for (const row &r : rows) {
        std::string note = unknownoptionnote(r.commandline);
        EXPECT_EQ(!note.empty(), r.named) << r.commandline;
        if (r.named) {
            EXPECT_NE(note.find("\"" + r.commandline + "\""), std::string::npos) << note;
            EXPECT_NE(note.find("обычный запуск"), std::string::npos) << note;
            EXPECT_EQ(note.back(), '\n') << note;
        }
    }
}

TEST(shortcutfile, addressfromthefile)
{
    struct row {
        const char *name;
        std::string content;
        std::string expected;
    };
    const row rows[] = {
        {"shortcut with CRLF lines",
         "[InternetShortcut]\r\nURL=http://localhost:28016/lumekolocal/ab12/\r\n",
         "http://localhost:28016/lumekolocal/ab12/"},
        {"file ends with the URL line", "[InternetShortcut]\nURL=http://h/p", "http://h/p"},
        {"lines after the URL line are not the address",
         "[InternetShortcut]\r\nURL=http://h/x\r\nIconIndex=0\r\nHotKey=0\r\n", "http://h/x"},
        {"first URL= wins", "URL=http://a/\nURL=http://b/\n", "http://a/"},
        {"BASEURL= also holds URL=", "BASEURL=http://a/\nURL=http://b/\n", "http://a/"},
        {"no URL=", "[InternetShortcut]\r\nurl=http://h/\r\n", ""},
        {"empty file", "", ""},
        {"a zero byte ends the text", std::string("[InternetShortcut]\0URL=http://h/\n", 32), ""},
        {"Windows-1251 bytes kept", "URL=http://h/\xEF\xF3\xF2\r\n", "http://h/\xEF\xF3\xF2"},
        {"URL= inside the first 511 bytes, address cut there",
         std::string(500, ' ') + "URL=http://host/long/path\r\n", "http://"},
        {"URL= beginning at byte 511 is not seen", std::string(511, ' ') + "URL=http://h/\r\n", ""},
    };
    scratchdir dir;
    ASSERT_FALSE(dir.path.empty());
    for (const row &r : rows) {
        std::string path = dir.file(SHORTCUT_FILE);
        writefile(path, r.content);
        EXPECT_EQ(readstarturl(path.c_str()), r.expected) << r.name;
    }
}

// Nothing to read gives no address, at once: a missing file and a directory (a FIFO, on
// Linux, in posix/fifo_test.cpp).
TEST(shortcutfile, nothingtoreadgivesnoaddress)
{
    scratchdir dir;
    ASSERT_FALSE(dir.path.empty());
    EXPECT_EQ(readstarturl(dir.file(SHORTCUT_FILE).c_str()), "");
    EXPECT_EQ(readstarturl(dir.path.c_str()), "");
}

TEST(startpage, openableurls)
{
    struct row {
        std::u16string url;
        bool openable;
    };
    const row rows[] = {
        {u"http://localhost:28016/lumekolocal/x/", true},
        {u"HTTPS://gate.lumeko.test/", true},
        {u"", false},
        {u"--renderer-cmd-prefix=sh", false},
        {u"file:///etc/passwd", false},
        {u"javascript:alert(1)", false},
        {u"http://h/\nhttp://evil/", false},
        {u"http://h/\tx", false},
    };
    for (const row &r : rows)
        EXPECT_EQ(isopenableurl(r.url), r.openable) << shown(r.url);
}

// What "Открыть" says, in the order a user meets the problems.
TEST(startpage, problemsnamethefile)
{
    startpage none;
    EXPECT_NE(shown(startpageproblem(none, u"", "/usr/bin/xdg-open")).find("файла rerevuz.url нет"),
              std::string::npos);
    startpage page{"/media/u/ТОКЕН/rerevuz.url", ""};
    EXPECT_EQ(shown(startpageproblem(page, u"", "/usr/bin/xdg-open")),
              "В файле /media/u/ТОКЕН/rerevuz.url нет адреса стартовой страницы (строки «URL=»).");
    page.url = "file:///x";
    EXPECT_EQ(shown(startpageproblem(page, u"file:///x", "/usr/bin/xdg-open")),
              "Адрес в файле /media/u/ТОКЕН/rerevuz.url не является адресом http или https, он не "
              "будет открыт.");
    page.url = "http://h/";
    EXPECT_NE(shown(startpageproblem(page, u"http://h/", "")).find("Не найден браузер"),
              std::string::npos);
    EXPECT_EQ(startpageproblem(page, u"http://h/", "/usr/bin/xdg-open"), u"");
    EXPECT_EQ(shown(browserfailed("/opt/браузер")), "Не удалось запустить браузер /opt/браузер.");
}

TEST(tooltip, proxyshownwithoutcredentials)
{
    const std::u16string head = u"Corvalent TLS 1.1\n\nHTTPS прокси: ";
    struct row {
        const char *name;
        std::string proxytext;
        std::u16string expected;
    };
    const row rows[] = {
        {"no proxy", "", head + u"не используется"},
        {"host and port", "proxy.local:3128", head + u"proxy.local:3128"},
        {"credentials never shown", "proxy.local:3128;user:secret", head + u"proxy.local:3128"},
        {"Windows-1251 host", "\xEF\xF0\xEE\xEA\xF1\xE8:8080", head + u"прокси:8080"},
        {"63 characters fit", std::string(63, 'p'), head + std::u16string(63, u'p')},
        {"longer ones are cut visibly", std::string(200, 'p'),
         head + std::u16string(62, u'p') + u'\u2026'},
    };
    for (const row &r : rows) {
        std::u16string tip = formattooltip(r.proxytext.c_str());
        EXPECT_EQ(tip, r.expected) << r.name << ": " << shown(tip);
        EXPECT_LE(tip.size(), 127u) << r.name;
    }
    EXPECT_EQ(initialtooltip(), u"Corvalent TLS 1.1\n");
}

TEST(proxyform, fieldsfromsettings)
{
    struct row {
        const char *name;
        std::string proxytext, credentials;
        bool useproxy;
        std::u16string host, port;
        bool authenticate;
        std::u16string login, password;
    };
    const row rows[] = {
        {"no proxy", "", "", false, u"", u"0", false, u"", u""},
        {"no proxy, stray credentials ignored", "", "u:p", false, u"", u"0", false, u"", u""},
        {"host and port", "10.0.0.1:3128", "", true, u"10.0.0.1", u"3128", false, u"", u""},
        {"host only", "proxy", "", true, u"proxy", u"0", false, u"", u""},
        {"with credentials", "proxy:8080", "user:secret", true, u"proxy", u"8080", true, u"user",
         u"secret"},
        {"login with a colon splits at the first", "proxy:8080", "us:er:pw", true, u"proxy",
         u"8080", true, u"us", u"er:pw"},
        {"port with a tail", "proxy:3128x", "", true, u"proxy", u"3128", false, u"", u""},
        {"port beyond any integer", "proxy:99999999999999999999", "", true, u"proxy",
         u"999999999", false, u"", u""},
        {"login without password", "proxy:1", "user", true, u"proxy", u"1", true, u"user", u""},
        {"Windows-1251 login", "p:1", "\xE8\xE2\xE0\xED:\xEF\xE0\xF0\xEE\xEB\xFC", true, u"p", u"1",
         true, u"иван", u"пароль"},
    };
    for (const row &r : rows) {
        proxyfields f = proxyfieldsfrom(r.proxytext.c_str(), r.credentials.c_str());
        EXPECT_EQ(f.useproxy, r.useproxy) << r.name;
        EXPECT_EQ(f.host, r.host) << r.name;
        EXPECT_EQ(f.port, r.port) << r.name << ": " << shown(f.port);
        EXPECT_EQ(f.authenticate, r.authenticate) << r.name;
        EXPECT_EQ(f.login, r.login) << r.name;
        EXPECT_EQ(f.password, r.password) << r.name;
    }
}

TEST(proxyform, checksandstoredtext)
{
    struct row {
        const char *name;
        bool useproxy;
        std::u16string host, port;
        bool authenticate;
        std::u16string login, password;
        std::string text;     // expected stored text when accepted
        std::string badfield; // the field the refusal names, empty when accepted
    };
    const std::u16string h63(63, u'h'), l46(46, u'l'), p46(46, u'p');
    const std::string h63a(63, 'h'), l46a(46, 'l'), p46a(46, 'p');
    const row rows[] = {
        {"proxy off stores nothing, whatever the fields", false, u"ignored:;", u"abc", true, u"a:b",
         u"", "", ""},
        {"host and port", true, u"proxy", u"3128", false, u"u", u"p", "proxy:3128", ""},
        {"with credentials", true, u"10.1.1.1", u"8080", true, u"user", u"secret",
         "10.1.1.1:8080;user:secret", ""},
        {"port with blanks around", true, u"p", u" 80 ", false, u"", u"", "p:80", ""},
        {"port with other blanks around", true, u"p", u"\t80\u00A0", false, u"", u"", "p:80", ""},
        {"port 0 is in range", true, u"p", u"0", false, u"", u"", "p:0", ""},
        {"port 65535", true, u"p", u"65535", false, u"", u"", "p:65535", ""},
        {"leading zeros", true, u"p", u"00080", false, u"", u"", "p:80", ""},
        {"port 65536", true, u"p", u"65536", false, u"", u"", "", "порт"},
        {"port with letters", true, u"p", u"80a", false, u"", u"", "", "порт"},
        {"port empty", true, u"p", u"", false, u"", u"", "", "порт"},
        {"port negative", true, u"p", u"-1", false, u"", u"", "", "порт"},
        {"port huge", true, u"p", u"99999999999", false, u"", u"", "", "порт"},
        {"port with a blank inside", true, u"p", u"8 0", false, u"", u"", "", "порт"},
        {"host empty", true, u"", u"1", false, u"", u"", "", "Адрес"},
        {"host 63 characters", true, h63, u"1", false, u"", u"", h63a + ":1", ""},
        {"host 64 characters", true, h63 + u"h", u"1", false, u"", u"", "", "Адрес"},
        {"host with a colon", true, u"a:b", u"1", false, u"", u"", "", "Адрес"},
        {"host with a blank", true, u"a b", u"1", false, u"", u"", "", "Адрес"},
        {"Cyrillic host stored as Windows-1251", true, u"прокси", u"1", false, u"", u"",
         "\xEF\xF0\xEE\xEA\xF1\xE8:1", ""},
        {"character outside Windows-1251", true, u"代理", u"1", false, u"", u"", "", "Адрес"},
        {"login 64 characters", true, u"p", u"1", true, std::u16string(64, u'l'), u"", "", "Логин"},
        {"password 64 characters", true, u"p", u"1", true, u"", std::u16string(64, u'p'), "",
         "пароль"},
        {"login with a colon", true, u"p", u"1", true, u"us:er", u"pw", "", "Логин"},
        {"credentials of 93 bytes fit", true, u"p", u"1", true, l46, p46,
         "p:1;" + l46a + ":" + p46a, ""},
        {"credentials of 94 bytes refused", true, u"p", u"1", true, l46 + u"l", p46, "",
         "Логин и пароль"},
        {"credentials unchecked without authentication", true, u"p", u"1", false,
         std::u16string(80, u'l'), std::u16string(80, u'p'), "p:1", ""},
    };
    for (const row &r : rows) {
        proxyfields f;
        f.useproxy = r.useproxy;
        f.host = r.host;
        f.port = r.port;
        f.authenticate = r.authenticate;
        f.login = r.login;
        f.password = r.password;
        std::string made;
        std::u16string error;
        bool ok = makeproxytext(f, made, error);
        EXPECT_EQ(ok, r.badfield.empty()) << r.name << ": " << shown(error);
        EXPECT_EQ(made, r.text) << r.name;
        if (!ok) {
            EXPECT_NE(shown(error).find(r.badfield), std::string::npos) << r.name << ": " << shown(error);
        }
    }
}

// The messages name the limit and the length found, as a user needs them to fix the field.
TEST(proxyform, messagessaywhattodo)
{
    proxyfields f;
    f.useproxy = true;
    f.host = std::u16string(70, u'h');
    f.port = u"1";
    std::string made;
    std::u16string error;
    ASSERT_FALSE(makeproxytext(f, made, error));
    EXPECT_EQ(shown(error), "Поле «Адрес»: не более 63 символов (сейчас 70).");
    f.host = u"h";
    f.authenticate = true;
    f.login = std::u16string(50, u'l');
    f.password = std::u16string(50, u'p');
    ASSERT_FALSE(makeproxytext(f, made, error));
    EXPECT_EQ(shown(error), "Логин и пароль вместе не должны быть длиннее 92 символов, иначе прокси "
                            "не получит их.");
}

TEST(controlstate, threelines)
{
    controlstate state;
    state.serving = true;
    state.tokenanswers = true;
    state.page = u"http://h/";
    EXPECT_EQ(shown(formatcontrolstate(state)),
              "Шлюз: принимает соединения на 127.0.0.1:28016\nТокен: отвечает\n"
              "«Открыть» откроет: http://h/");
    state = {};
    state.pageproblem = u"первая строка.\nвторая строка.";
    EXPECT_EQ(shown(formatcontrolstate(state)),
              "Шлюз: не принимает соединения на 127.0.0.1:28016\nТокен: не отвечает\n"
              "«Открыть»: первая строка.");
}

TEST(traymenu, commandsandclicks)
{
    ASSERT_EQ(std::size(TRAY_MENU), 3u);
    EXPECT_EQ(TRAY_MENU[0].command, traycommand::OPEN);
    EXPECT_EQ(std::u16string(TRAY_MENU[0].text), u"Открыть");
    EXPECT_EQ(TRAY_MENU[1].command, traycommand::PROXY);
    EXPECT_EQ(std::u16string(TRAY_MENU[1].text), u"Настройки прокси");
    EXPECT_EQ(TRAY_MENU[2].command, traycommand::EXIT);
    EXPECT_EQ(std::u16string(TRAY_MENU[2].text), u"Выход");
    EXPECT_TRUE(clickopens(trayclick::DOUBLECLICK, false));
    EXPECT_TRUE(clickopens(trayclick::DOUBLECLICK, true));
    EXPECT_FALSE(clickopens(trayclick::SINGLE, false));
    EXPECT_TRUE(clickopens(trayclick::SINGLE, true));
    EXPECT_FALSE(clickopens(trayclick::OTHER, true));
}

// A removal ends the gateway only when the token no longer answers, and only once.
TEST(removal, onlyasilenttokenends)
{
    scriptedtoken token;
    token.answer(0);
    EXPECT_FALSE(removalends(token, false));
    token.answer(255);
    EXPECT_TRUE(removalends(token, false));
    token.answer(6); // an answer, but not the token's "here"
    EXPECT_TRUE(removalends(token, false));
    EXPECT_TRUE(removalends(token, true) == false);
    ASSERT_EQ(token.sent.size(), 3u); // no ping once the gateway has been stopped
    for (const sentcommand &c : token.sent)
        EXPECT_EQ(c.ins, INS_PING);
}

TEST(shelltext, utf8roundtrip)
{
    const std::string texts[] = {"", "ascii", "Привет, «мир»", "\xF0\x9F\x94\x91 key"};
    for (const std::string &t : texts)
        EXPECT_EQ(u16toutf8(utf8tou16(t)), t);
    EXPECT_EQ(utf8tou16("a\xFF" "b"), u"a\uFFFDb");
    EXPECT_EQ(withvalue(u"x %1 y", u"%1"), u"x %1 y");
}

// A message waiting on the user-interface thread is not handed over again; quiet drops
// both what comes and what already waits.
TEST(messagegate, norepeatwhilewaitingnothingwhilequiet)
{
    messagegate gate;
    EXPECT_TRUE(gate.queue("Не удается получить IP гейта."));
    EXPECT_FALSE(gate.queue("Не удается получить IP гейта."));
    EXPECT_TRUE(gate.queue("другое"));
    EXPECT_TRUE(gate.take("Не удается получить IP гейта."));
    EXPECT_TRUE(gate.queue("Не удается получить IP гейта.")); // shown, so it may come again
    gate.setquiet(true);
    EXPECT_FALSE(gate.take("другое"));
    EXPECT_FALSE(gate.queue("при тихом запуске"));
    gate.setquiet(false);
    EXPECT_TRUE(gate.queue("другое")); // dropped while quiet, no longer waiting
}

TEST(notices, textsofthetwonotices)
{
    EXPECT_EQ(shown(tokenremovednotice().summary), "Шлюз tokengate остановлен");
    EXPECT_EQ(shown(tokenremovednotice().body), "Токен Corvalent KARVEX извлечён, шлюз остановлен. "
                                                "Подключите токен и запустите tokengate снова.");
    EXPECT_EQ(shown(notokenatstartnotice().summary), "Шлюз tokengate не запущен");
    EXPECT_EQ(shown(notokenatstartnotice().body), "Токен Corvalent KARVEX не найден, шлюз не запущен. "
                                                  "Подключите токен и запустите tokengate снова.");
}

// OK stores exactly one proxy entry and then reloads the settings from the token; a field
// that fails its check leaves the token alone.
TEST(proxystore, oneentrythenthereload)
{
    proxyfields f;
    f.useproxy = true;
    f.host = u"прокси";
    f.port = u"3128";
    f.authenticate = true;
    f.login = u"u";
    f.password = u"p";
    scriptedtoken token;
    std::u16string error;
    ASSERT_TRUE(storeproxy(token, f, error)) << shown(error);
    ASSERT_GE(token.sent.size(), 2u);
    const std::string text = "\xEF\xF0\xEE\xEA\xF1\xE8:3128;u:p";
    std::vector<uint8_t> block{0, static_cast<uint8_t>(text.size() + 4), 3,
                               static_cast<uint8_t>(text.size())};
    block.insert(block.end(), text.begin(), text.end());
    EXPECT_EQ(token.sent[0].ins, INS_SET_SETTINGS);
    EXPECT_EQ(token.sent[0].data, block);
    EXPECT_EQ(token.sent[1].ins, INS_GET_GATE_SETTINGS);
    resetgatesettings();

    scriptedtoken untouched;
    f.port = u"70000";
    EXPECT_FALSE(storeproxy(untouched, f, error));
    EXPECT_NE(shown(error).find("порт"), std::string::npos);
    EXPECT_TRUE(untouched.sent.empty());
}
