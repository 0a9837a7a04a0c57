// The shell's pieces that need no window: command line, start page, single-instance lock,
// tooltip, and the proxy fields with their stored block.
#include "common/codepage.h"
#include "common/files.h"
#include "common/instancelock.h"
#include "gateway/shell/browser.h"
#include "gateway/shell/diagnose.h"
#include "gateway/shell/diagnoseadvice.h"
#include "gateway/shell/messagebox.h"
#include "gateway/shell/proxyform.h"
#include "gateway/shell/shellmessages.h"
#include "gateway/shell/shortcutfile.h"
#include "gateway/shell/startoptions.h"
#include "gateway/shell/tooltip.h"
#include "gateway/token/gatesettings.h"

#include "scriptedtoken.h"

#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <cstddef>
#include <cstring>
#include <thread>
#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

Q_DECLARE_METATYPE(startmode)

namespace {

QByteArray bytes(const std::string &s)
{
    return QByteArray(s.data(), static_cast<qsizetype>(s.size()));
}

void writefile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(content), content.size());
}

} // namespace

class shelllogic_test : public QObject {
    Q_OBJECT
private slots:
    void startmodes_data();
    void startmodes();
    void unknownoptions_data();
    void unknownoptions();
    void diagnosisadvice_data();
    void diagnosisadvice();
    void diagnosisreadsthesettingswithoutpublishing();
    void starturl_data();
    void starturl();
    void starturlmissingfile();
    void openableurls_data();
    void openableurls();
    void browsergetsoneargumentandnothingelse();
    void lockexcludessecondholder();
    void squattednamefallsbacktofile();
    void manysecondstartsstaybusy();
    void lockisnotinheritedbychildren();
    void lockplaceignoresenvironment();
    void tooltips_data();
    void tooltips();
    void fieldsfromsettings_data();
    void fieldsfromsettings();
    void proxytexts_data();
    void proxytexts();
    void invisibleboxtakesdefault();
    void messagesfromanotherthreadneverwait();
    void quietdropsmessages();
};

void shelllogic_test::startmodes_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<startmode>("expected");
    QTest::newRow("nothing") << QStringList{} << startmode::NORMAL;
    QTest::newRow("silent") << QStringList{"/silent"} << startmode::SILENT;
    QTest::newRow("silent, upper case") << QStringList{"/SILENT"} << startmode::SILENT;
    QTest::newRow("silent, mixed case") << QStringList{"/SiLeNt"} << startmode::SILENT;
    QTest::newRow("fwupdate") << QStringList{"/fwupdate"} << startmode::FWUPDATE;
    QTest::newRow("fwupdate, upper case") << QStringList{"/FWUPDATE"} << startmode::FWUPDATE;
    QTest::newRow("switch and more words is ordinary") << QStringList{"/silent", "x"} << startmode::NORMAL;
    QTest::newRow("two switches is ordinary") << QStringList{"/silent", "/fwupdate"} << startmode::NORMAL;
    QTest::newRow("help") << QStringList{"--help"} << startmode::HELP;
    QTest::newRow("help, short") << QStringList{"-h"} << startmode::HELP;
    QTest::newRow("help, question mark") << QStringList{"-?"} << startmode::HELP;
    QTest::newRow("help, Windows form") << QStringList{"/?"} << startmode::HELP;
    QTest::newRow("help, question mark and more") << QStringList{"/?", "x"} << startmode::NORMAL;
    QTest::newRow("version") << QStringList{"--version"} << startmode::VERSION;
    QTest::newRow("diagnose") << QStringList{"--diagnose"} << startmode::DIAGNOSE;
    QTest::newRow("options keep their case") << QStringList{"--HELP"} << startmode::NORMAL;
    QTest::newRow("an option and more is ordinary") << QStringList{"--version", "x"} << startmode::NORMAL;
    QTest::newRow("switch with a tail") << QStringList{"/silently"} << startmode::NORMAL;
    QTest::newRow("unix-style option") << QStringList{"--silent"} << startmode::NORMAL;
    QTest::newRow("blank before the switch") << QStringList{" /silent"} << startmode::NORMAL;
}

void shelllogic_test::startmodes()
{
    QFETCH(QStringList, arguments);
    QFETCH(startmode, expected);
    std::vector<QByteArray> storage{"tokengate"};
    for (const QString &a : arguments)
        storage.push_back(a.toUtf8());
    std::vector<const char *> argv;
    for (const QByteArray &a : storage)
        argv.push_back(a.constData());
    QCOMPARE(parsestartmode(static_cast<int>(argv.size()), argv.data()), expected);
}

void shelllogic_test::unknownoptions_data()
{
    QTest::addColumn<QString>("commandline");
    QTest::addColumn<bool>("named");
    QTest::newRow("nothing") << QString() << false;
    QTest::newRow("a switch") << QStringLiteral("/SILENT") << false;
    QTest::newRow("the help") << QStringLiteral("-?") << false;
    QTest::newRow("a mistyped switch") << QStringLiteral("--silent") << true;
    QTest::newRow("a switch with more") << QStringLiteral("/silent now") << true;
    QTest::newRow("a word") << QStringLiteral("файл.url") << true;
}

void shelllogic_test::unknownoptions()
{
    QFETCH(QString, commandline);
    QFETCH(bool, named);
    QByteArray line = commandline.toUtf8();
    QString note = QString::fromStdString(unknownoptionnote(std::string_view(line.constData(), line.size())));
    QCOMPARE(!note.isEmpty(), named);
    if (named) {
        QVERIFY2(note.contains(QLatin1Char('"') + commandline + QLatin1Char('"')), qPrintable(note));
        QVERIFY(note.contains(QStringLiteral("обычный запуск")));
        QVERIFY(note.endsWith(QLatin1Char('\n')));
    }
}

// The diagnosis reads the token's blocks through the settings loader's reads: the same
// rule for what counts as read, and the gateway's own record is left alone.
void shelllogic_test::diagnosisreadsthesettingswithoutpublishing()
{
    resetgatesettings();
    gatesettings before;
    readgatesettings(before);
    scriptedtoken token;
    token.proxy = "proxy.example:3128;user:secret";
    diagnosis d;
    readtokensettings(token, d);
    QVERIFY(d.settingsread);
    QCOMPARE(d.gatehost, std::string("127.0.0.1"));
    QCOMPARE(d.proxyhost, std::string("proxy.example"));
    QCOMPARE(d.proxyport, 3128);
    QVERIFY(d.proxylogin);
    gatesettings after;
    readgatesettings(after);
    QCOMPARE(QByteArray(after.gatehost), QByteArray(before.gatehost));
    QCOMPARE(QByteArray(after.proxytext), QByteArray(before.proxytext));
    const auto sent = token.sent();
    QCOMPARE(sent.size(), std::size_t{2});
    QCOMPARE(sent[0].ins, std::uint8_t{INS_GET_GATE_SETTINGS});
    QCOMPARE(sent[1].ins, std::uint8_t{INS_GET_AUX_SETTINGS});
}

void shelllogic_test::diagnosisadvice_data()
{
    QTest::addColumn<int>("trouble");
    QTest::addColumn<QString>("advice");
    QTest::addColumn<QString>("notadvice");
    QTest::newRow("all well") << 0 << "ничего: запустите tokengate" << "подключите";
    QTest::newRow("pcscd missing") << 1 << "служба PC/SC (pcscd) недоступна" << "токен не найден";
    QTest::newRow("no token") << 2 << "токен не найден: подключите токен" << "pcscd) недоступна";
    QTest::newRow("token seen, not opened") << 3 << "извлеките его и подключите снова" << "токен не найден";
    QTest::newRow("token silent") << 4 << "токен не отвечает" << "токен не найден";
    QTest::newRow("port held by another program") << 5 << "занят другой программой" << "ничего";
    QTest::newRow("port held by a gateway") << 6 << "шлюз уже запущен и занимает порт 28016" << "блокировка занята";
    QTest::newRow("lock held without the port") << 7 << "блокировка занята" << "ничего";
}

void shelllogic_test::diagnosisadvice()
{
    QFETCH(int, trouble);
    QFETCH(QString, advice);
    QFETCH(QString, notadvice);
    diagnosis d; // a working machine: pcscd, the token's reader with its card, a ping answered
    d.pcscservice = true;
    d.readers.push_back({"Corvalent KARVEX Virtual 00 00", true, true});
    d.tokenconnected = true;
    d.ping = 0;
    switch (trouble) {
    case 1: d.pcscservice = false; d.tokenconnected = false; d.ping = -1; d.readers.clear(); break;
    case 2: d.tokenconnected = false; d.ping = -1; d.readers[0].card = false; break;
    case 3: d.tokenconnected = false; d.ping = -1; break;
    case 4: d.ping = 255; break;
    case 5: d.port.held = true; d.port.program = "python3"; break;
    case 6: d.port.held = d.port.gateway = d.lockbusy = true; break;
    case 7: d.lockbusy = true; break;
    default: break;
    }
    QString text = QString::fromStdString(::diagnosisadvice(d));
    QVERIFY2(text.startsWith(QStringLiteral("что делать:\n")), qPrintable(text));
    QVERIFY2(text.contains(advice), qPrintable(text));
    QVERIFY2(!text.contains(notadvice), qPrintable(text));
}

void shelllogic_test::starturl_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("shortcut with CRLF lines")
        << QByteArray("[InternetShortcut]\r\nURL=http://localhost:28016/lumekolocal/ab12/\r\n")
        << QByteArray("http://localhost:28016/lumekolocal/ab12/");
    QTest::newRow("file ends with the URL line")
        << QByteArray("[InternetShortcut]\nURL=http://h/p") << QByteArray("http://h/p");
    QTest::newRow("lines after the URL line are not the address")
        << QByteArray("[InternetShortcut]\r\nURL=http://h/x\r\nIconIndex=0\r\nHotKey=0\r\n")
        << QByteArray("http://h/x");
    QTest::newRow("first URL= wins") << QByteArray("URL=http://a/\nURL=http://b/\n")
                                     << QByteArray("http://a/");
    QTest::newRow("BASEURL= also holds URL=") << QByteArray("BASEURL=http://a/\nURL=http://b/\n")
                                              << QByteArray("http://a/");
    QTest::newRow("no URL=") << QByteArray("[InternetShortcut]\r\nurl=http://h/\r\n") << QByteArray();
    QTest::newRow("empty file") << QByteArray() << QByteArray();
    QTest::newRow("a zero byte ends the text")
        << QByteArray("[InternetShortcut]\0URL=http://h/\n", 32) << QByteArray();
    QTest::newRow("Windows-1251 bytes kept")
        << QByteArray("URL=http://h/\xEF\xF3\xF2\r\n") << QByteArray("http://h/\xEF\xF3\xF2");
    QTest::newRow("URL= inside the first 511 bytes, address cut there")
        << QByteArray(500, ' ') + "URL=http://host/long/path\r\n" << QByteArray("http://");
    QTest::newRow("URL= beginning at byte 511 is not seen")
        << QByteArray(511, ' ') + "URL=http://h/\r\n" << QByteArray();
}

void shelllogic_test::starturl()
{
    QFETCH(QByteArray, content);
    QFETCH(QByteArray, expected);
    QTemporaryDir dir;
    QString path = dir.filePath(SHORTCUT_FILE);
    writefile(path, content);
    QCOMPARE(bytes(readstarturl(path.toLocal8Bit().constData())), expected);
}

// Nothing to read gives no address, at once: a missing file, a directory, and a FIFO that
// no writer will ever open (opening it for reading the ordinary way would wait for good).
void shelllogic_test::starturlmissingfile()
{
    QTemporaryDir dir;
    QCOMPARE(bytes(readstarturl(dir.filePath(SHORTCUT_FILE).toLocal8Bit().constData())), QByteArray());
    QCOMPARE(bytes(readstarturl(dir.path().toLocal8Bit().constData())), QByteArray());
    QByteArray fifo = dir.filePath("fifo.url").toLocal8Bit();
    QCOMPARE(::mkfifo(fifo.constData(), 0600), 0);
    QVERIFY(!files::isregularfile(fifo.constData()));
    QCOMPARE(bytes(readstarturl(fifo.constData())), QByteArray());
}

void shelllogic_test::openableurls_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("openable");
    QTest::newRow("http") << "http://localhost:28016/lumekolocal/x/" << true;
    QTest::newRow("https, upper case scheme") << "HTTPS://gate.lumeko.test/" << true;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("option-like") << "--renderer-cmd-prefix=sh" << false;
    QTest::newRow("file") << "file:///etc/passwd" << false;
    QTest::newRow("javascript") << "javascript:alert(1)" << false;
    QTest::newRow("line break inside") << "http://h/\nhttp://evil/" << false;
    QTest::newRow("tab inside") << "http://h/\tx" << false;
}

void shelllogic_test::openableurls()
{
    QFETCH(QString, url);
    QFETCH(bool, openable);
    QCOMPARE(isopenableurl(url), openable);
}

// The browser gets the address as its one argument, and nothing of the gateway: no
// descriptor beyond the standard three (pcscd's connection is not close-on-exec) and not
// the gateway's ignored SIGPIPE.
void shelllogic_test::browsergetsoneargumentandnothingelse()
{
    QTemporaryDir dir;
    QString stub = dir.filePath("browser");
    writefile(stub, QStringLiteral("#!/bin/sh\n"
                                   "echo \"$#:$1\" > '%1/args'\n"
                                   "ls /proc/$$/fd > '%1/fds'\n"
                                   "grep '^SigIgn' /proc/$$/status > '%1/ignored'\n"
                                   "echo done > '%1/done'\n")
                        .arg(dir.path())
                        .toLocal8Bit());
    QFile::setPermissions(stub, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    int leak[2];
    QCOMPARE(::pipe(leak), 0);
    QVERIFY(::dup2(leak[1], 50) == 50); // not close-on-exec, at a number the shell leaves alone
    struct sigaction ignore{}, saved{};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, &saved);
    bool started = openinbrowser(stub, QStringLiteral("http://h/a b?x=1&y=2"));
    ::sigaction(SIGPIPE, &saved, nullptr);
    ::close(50);
    ::close(leak[0]);
    ::close(leak[1]);
    QVERIFY(started);
    QTRY_VERIFY(QFileInfo::exists(dir.filePath("done")));

    auto read = [&dir](const char *name) {
        QFile f(dir.filePath(QString::fromLatin1(name)));
        return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed() : QByteArray();
    };
    QCOMPARE(read("args"), QByteArray("1:http://h/a b?x=1&y=2"));
    QVERIFY2(!read("fds").split('\n').contains("50"), read("fds").constData());
    bool ok = false;
    qulonglong ignored = read("ignored").mid(7).trimmed().toULongLong(&ok, 16);
    QVERIFY(ok);
    QCOMPARE(ignored & (1ULL << (SIGPIPE - 1)), 0ULL);

    QVERIFY(!openinbrowser(QString(), QStringLiteral("http://h/")));
    QVERIFY(!openinbrowser(stub, QStringLiteral("--kiosk")));
}

namespace {

// A name of this test's own, so that parallel runs and a gateway of the user never meet.
std::string testlockname(const char *which)
{
    return "tokengate-test-" + std::to_string(::getpid()) + "-" + which;
}

} // namespace

void shelllogic_test::lockexcludessecondholder()
{
    QTemporaryDir dir;
    std::string where = dir.path().toStdString();
    std::string name = testlockname("excl");
    instancelock first, second;
    QCOMPARE(first.acquire(name, where), lockresult::HELD);
    QVERIFY(first.listener() >= 0);
    QVERIFY(!first.byfile());
    QCOMPARE(second.acquire(name, where), lockresult::BUSY);
    first.release();
    QCOMPARE(second.acquire(name, where), lockresult::HELD);
    // The name alone does it: no file is made while the name is free.
    QVERIFY(!QFileInfo::exists(dir.filePath(INSTANCE_LOCK_NAME)));
}

// A name taken by a socket that is not a listening gateway of this user (another user's,
// made to keep the check off) is worked around with the file, which still excludes.
void shelllogic_test::squattednamefallsbacktofile()
{
    QTemporaryDir dir;
    std::string where = dir.path().toStdString();
    std::string name = testlockname("squat");
    int squatter = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path + 1, name.data(), name.size());
    socklen_t length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    QCOMPARE(::bind(squatter, reinterpret_cast<sockaddr *>(&address), length), 0);

    instancelock first, second;
    QCOMPARE(first.acquire(name, where), lockresult::HELD);
    QVERIFY(first.byfile());
    QCOMPARE(second.acquire(name, where), lockresult::BUSY);
    QCOMPARE(instancelock().acquire(name, where + "/no/such/dir"), lockresult::FAILED);
    ::close(squatter);
}

// Every second start connects to the holder; unless the holder takes those connections,
// its queue fills and later starts can no longer see who holds the name.
void shelllogic_test::manysecondstartsstaybusy()
{
    QTemporaryDir dir, elsewhere;
    std::string name = testlockname("many");
    instancelock holder;
    QCOMPARE(holder.acquire(name, dir.path().toStdString()), lockresult::HELD);
    for (int start = 0; start < 100; ++start) {
        instancelock second;
        QCOMPARE(second.acquire(name, elsewhere.path().toStdString()), lockresult::BUSY);
        holder.drain();
    }
}

// A browser started by the gateway must not inherit the lock: if it did, the lock would
// outlive the gateway and no gateway could start until the browser ended.
void shelllogic_test::lockisnotinheritedbychildren()
{
    QTemporaryDir dir;
    std::string where = dir.path().toStdString();
    std::string name = testlockname("inherit");
    instancelock lock;
    QCOMPARE(lock.acquire(name, where), lockresult::HELD);
    pid_t child = -1;
    const char *argv[] = {"sleep", "30", nullptr};
    QCOMPARE(posix_spawnp(&child, "sleep", nullptr, nullptr, const_cast<char **>(argv), environ), 0);
    lock.release();
    // The kernel lets the parent of a spawn run on a moment before the child's exec has
    // closed its close-on-exec copies; a leaked lock would stay held for the child's 30 s.
    instancelock next;
    lockresult again = lockresult::BUSY;
    for (int tries = 0; tries < 30 && again != lockresult::HELD; ++tries) {
        again = next.acquire(name, where);
        if (again != lockresult::HELD)
            QTest::qWait(100);
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    QCOMPARE(again, lockresult::HELD);
}

// The environment does not move the lock: a start from su or ssh finds the same one.
void shelllogic_test::lockplaceignoresenvironment()
{
    QCOMPARE(locksocketname(1000), std::string(INSTANCE_LOCK_NAME) + "-1000");
    QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    QTemporaryDir runtime;
    qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    std::string with = lockdirectory();
    qunsetenv("XDG_RUNTIME_DIR");
    std::string without = lockdirectory();
    if (!saved.isNull())
        qputenv("XDG_RUNTIME_DIR", saved);
    QCOMPARE(with, without);
    QVERIFY(with != runtime.path().toStdString());
    struct stat st{};
    QCOMPARE(::lstat(with.c_str(), &st), 0);
    QVERIFY(S_ISDIR(st.st_mode));
    QCOMPARE(st.st_uid, ::getuid());
    QCOMPARE(st.st_mode & 077, 0u);
}

void shelllogic_test::tooltips_data()
{
    QTest::addColumn<QByteArray>("proxytext");
    QTest::addColumn<QString>("expected");
    const QString head = QStringLiteral("Corvalent TLS 1.1\n\nHTTPS прокси: ");
    QTest::newRow("no proxy") << QByteArray() << head + "не используется";
    QTest::newRow("host and port") << QByteArray("proxy.local:3128") << head + "proxy.local:3128";
    QTest::newRow("credentials never shown")
        << QByteArray("proxy.local:3128;user:secret") << head + "proxy.local:3128";
    QTest::newRow("Windows-1251 host") << QByteArray("\xEF\xF0\xEE\xEA\xF1\xE8:8080")
                                       << head + QStringLiteral("прокси:8080");
    QTest::newRow("63 characters fit") << QByteArray(63, 'p') << head + QString(63, 'p');
    QTest::newRow("longer ones are cut visibly")
        << QByteArray(200, 'p') << head + QString(62, 'p') + QChar(0x2026);
}

void shelllogic_test::tooltips()
{
    QFETCH(QByteArray, proxytext);
    QFETCH(QString, expected);
    QString tip = formattooltip(proxytext.constData());
    QCOMPARE(tip, expected);
    QVERIFY(tip.size() <= 127);
}

void shelllogic_test::fieldsfromsettings_data()
{
    QTest::addColumn<QByteArray>("proxytext");
    QTest::addColumn<QByteArray>("credentials");
    QTest::addColumn<bool>("useproxy");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("port");
    QTest::addColumn<bool>("authenticate");
    QTest::addColumn<QString>("login");
    QTest::addColumn<QString>("password");
    QTest::newRow("no proxy") << QByteArray() << QByteArray() << false << "" << "0" << false << "" << "";
    QTest::newRow("no proxy, stray credentials ignored")
        << QByteArray() << QByteArray("u:p") << false << "" << "0" << false << "" << "";
    QTest::newRow("host and port") << QByteArray("10.0.0.1:3128") << QByteArray() << true
                                   << "10.0.0.1" << "3128" << false << "" << "";
    QTest::newRow("host only") << QByteArray("proxy") << QByteArray() << true << "proxy" << "0"
                               << false << "" << "";
    QTest::newRow("with credentials") << QByteArray("proxy:8080") << QByteArray("user:secret")
                                      << true << "proxy" << "8080" << true << "user" << "secret";
    QTest::newRow("login with a colon splits at the first")
        << QByteArray("proxy:8080") << QByteArray("us:er:pw") << true << "proxy" << "8080" << true
        << "us" << "er:pw";
    QTest::newRow("port with a tail") << QByteArray("proxy:3128x") << QByteArray() << true
                                      << "proxy" << "3128" << false << "" << "";
    QTest::newRow("port beyond any integer")
        << QByteArray("proxy:99999999999999999999") << QByteArray() << true << "proxy"
        << "999999999" << false << "" << "";
    QTest::newRow("login without password") << QByteArray("proxy:1") << QByteArray("user") << true
                                            << "proxy" << "1" << true << "user" << "";
    QTest::newRow("Windows-1251 login")
        << QByteArray("p:1") << QByteArray("\xE8\xE2\xE0\xED:\xEF\xE0\xF0\xEE\xEB\xFC") << true
        << "p" << "1" << true << QStringLiteral("иван") << QStringLiteral("пароль");
}

void shelllogic_test::fieldsfromsettings()
{
    QFETCH(QByteArray, proxytext);
    QFETCH(QByteArray, credentials);
    proxyfields f = proxyfieldsfrom(proxytext.constData(), credentials.constData());
    QTEST(f.useproxy, "useproxy");
    QTEST(f.host, "host");
    QTEST(f.port, "port");
    QTEST(f.authenticate, "authenticate");
    QTEST(f.login, "login");
    QTEST(f.password, "password");
}

void shelllogic_test::proxytexts_data()
{
    QTest::addColumn<bool>("useproxy");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("port");
    QTest::addColumn<bool>("authenticate");
    QTest::addColumn<QString>("login");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QByteArray>("text");   // expected stored text when accepted
    QTest::addColumn<QString>("badfield");  // the field the refusal names, empty when accepted

    const QString h63(63, 'h'), l46(46, 'l'), p46(46, 'p');
    QTest::newRow("proxy off stores nothing, whatever the fields")
        << false << "ignored:;" << "abc" << true << "a:b" << "" << QByteArray() << "";
    QTest::newRow("host and port") << true << "proxy" << "3128" << false << "u" << "p"
                                   << QByteArray("proxy:3128") << "";
    QTest::newRow("with credentials") << true << "10.1.1.1" << "8080" << true << "user" << "secret"
                                      << QByteArray("10.1.1.1:8080;user:secret") << "";
    QTest::newRow("port with blanks around") << true << "p" << " 80 " << false << "" << ""
                                             << QByteArray("p:80") << "";
    QTest::newRow("port 0 is in range") << true << "p" << "0" << false << "" << ""
                                        << QByteArray("p:0") << "";
    QTest::newRow("port 65535") << true << "p" << "65535" << false << "" << ""
                                << QByteArray("p:65535") << "";
    QTest::newRow("leading zeros") << true << "p" << "00080" << false << "" << ""
                                   << QByteArray("p:80") << "";
    QTest::newRow("port 65536") << true << "p" << "65536" << false << "" << "" << QByteArray() << "порт";
    QTest::newRow("port with letters") << true << "p" << "80a" << false << "" << "" << QByteArray() << "порт";
    QTest::newRow("port empty") << true << "p" << "" << false << "" << "" << QByteArray() << "порт";
    QTest::newRow("port negative") << true << "p" << "-1" << false << "" << "" << QByteArray() << "порт";
    QTest::newRow("port huge") << true << "p" << "99999999999" << false << "" << "" << QByteArray() << "порт";
    QTest::newRow("host empty") << true << "" << "1" << false << "" << "" << QByteArray() << "Адрес";
    QTest::newRow("host 63 characters") << true << h63 << "1" << false << "" << ""
                                        << (h63 + ":1").toLatin1() << "";
    QTest::newRow("host 64 characters") << true << h63 + "h" << "1" << false << "" << ""
                                        << QByteArray() << "Адрес";
    QTest::newRow("host with a colon") << true << "a:b" << "1" << false << "" << "" << QByteArray() << "Адрес";
    QTest::newRow("host with a blank") << true << "a b" << "1" << false << "" << "" << QByteArray() << "Адрес";
    QTest::newRow("Cyrillic host stored as Windows-1251")
        << true << QStringLiteral("прокси") << "1" << false << "" << ""
        << QByteArray("\xEF\xF0\xEE\xEA\xF1\xE8:1") << "";
    QTest::newRow("character outside Windows-1251")
        << true << QStringLiteral("代理") << "1" << false << "" << "" << QByteArray() << "Адрес";
    QTest::newRow("login 64 characters") << true << "p" << "1" << true << QString(64, 'l') << ""
                                         << QByteArray() << "Логин";
    QTest::newRow("password 64 characters") << true << "p" << "1" << true << "" << QString(64, 'p')
                                            << QByteArray() << "пароль";
    QTest::newRow("login with a colon") << true << "p" << "1" << true << "us:er" << "pw"
                                        << QByteArray() << "Логин";
    QTest::newRow("credentials of 93 bytes fit")
        << true << "p" << "1" << true << l46 << p46 << ("p:1;" + l46 + ":" + p46).toLatin1() << "";
    QTest::newRow("credentials of 94 bytes refused")
        << true << "p" << "1" << true << l46 + "l" << p46 << QByteArray() << "Логин и пароль";
    QTest::newRow("credentials unchecked without authentication")
        << true << "p" << "1" << false << QString(80, 'l') << QString(80, 'p') << QByteArray("p:1") << "";
}

void shelllogic_test::proxytexts()
{
    proxyfields f;
    QFETCH(bool, useproxy);
    QFETCH(QString, host);
    QFETCH(QString, port);
    QFETCH(bool, authenticate);
    QFETCH(QString, login);
    QFETCH(QString, password);
    QFETCH(QByteArray, text);
    QFETCH(QString, badfield);
    f.useproxy = useproxy;
    f.host = host;
    f.port = port;
    f.authenticate = authenticate;
    f.login = login;
    f.password = password;
    std::string made;
    QString error;
    bool ok = makeproxytext(f, made, error);
    QCOMPARE(ok, badfield.isEmpty());
    QCOMPARE(bytes(made), text);
    if (!ok)
        QVERIFY2(error.contains(badfield), qPrintable(error));
}

// With no display (the offscreen platform here) a box is written to standard error and
// takes its default answer: OK, or Yes for a question.
void shelllogic_test::invisibleboxtakesdefault()
{
    QVERIFY(!boxesvisible());
    QVERIFY(askyesno(nullptr, QStringLiteral("question nobody sees")));
}

// The network thread hands a message over and goes on at once; the box comes up on the
// user-interface thread when its loop runs, and a repeat still waiting is not queued twice.
void shelllogic_test::messagesfromanotherthreadneverwait()
{
    QStringList shown;
    setboxanswerer([&shown](const QString &text, bool) {
        shown << text;
        return true;
    });
    shellmessages messages;
    setusermessages(&messages);
    std::thread network([] {
        showusermessage("Не удается получить IP гейта.");
        showusermessage("Не удается получить IP гейта.");
        showusermessage("другое");
    });
    network.join(); // returns although this thread has not looked at its events yet
    QVERIFY(shown.isEmpty());
    QCoreApplication::processEvents();
    QCOMPARE(shown, (QStringList{"Не удается получить IP гейта.", "другое"}));

    showusermessage("на своём потоке"); // on the user-interface thread: at once
    QCOMPARE(shown.size(), 3);
    setusermessages(nullptr);
    setboxanswerer(nullptr);
}

void shelllogic_test::quietdropsmessages()
{
    int shown = 0;
    setboxanswerer([&shown](const QString &, bool) {
        ++shown;
        return true;
    });
    shellmessages messages;
    setusermessages(&messages);
    messages.setquiet(true);
    showusermessage("при тихом запуске");
    std::thread network([] { showusermessage("с другого потока"); });
    network.join();
    QCoreApplication::processEvents();
    QCOMPARE(shown, 0);
    messages.setquiet(false);
    showusermessage("после запуска");
    QCOMPARE(shown, 1);
    setusermessages(nullptr);
    setboxanswerer(nullptr);
}

QTEST_MAIN(shelllogic_test)
#include "shelllogic_test.moc"
