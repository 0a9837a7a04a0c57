// The shell's Qt-side pieces that need no window: the browser start, the diagnosis, the
// single-instance lock and the message boxes and sink. The decisions without Qt (command
// line, start page, tooltip, proxy fields) are tested in tests/unit/shellcore.
#include "common/instancelock.h"
#include "common/posix/lockplaces.h"
#include "gateway/shell/browser.h"
#include "gateway/shell/diagnose.h"
#include "gateway/shell/diagnoseadvice.h"
#include "gateway/shell/messagebox.h"
#include "gateway/shell/shellmessages.h"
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

// POSIX leaves this declaration to the program. The lock inheritance test hands it to
// posix_spawnp, so its child runs with this process's environment.
extern char **environ;

namespace {

void writefile(const QString &path, const QByteArray &content)
{
    // The file is closed when this helper returns, so the content has left Qt's buffer before the
    // caller has it read. A failing check returns from this helper only: the test is marked as
    // failed, but its slot runs on.
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(content), content.size());
}

} // namespace

class shelllogic_test : public QObject {
    Q_OBJECT
private slots:
    void diagnosisadvice_data();
    void diagnosisadvice();
    void diagnosisreadsthesettingswithoutpublishing();
    void browsergetsoneargumentandnothingelse();
    void lockexcludessecondholder();
    void squattednamefallsbacktofile();
    void manysecondstartsstaybusy();
    void lockisnotinheritedbychildren();
    void lockplaceignoresenvironment();
    void invisibleboxtakesdefault();
    void messagesfromanotherthreadneverwait();
    void quietdropsmessages();
};

// The diagnosis reads the token's blocks through the settings loader's reads: the same
// rule for what counts as read, and the gateway's own record is left alone.
void shelllogic_test::diagnosisreadsthesettingswithoutpublishing()
{
    // The gateway's record is shared by the whole process. Resetting it first makes the snapshot
    // in before independent of what ran earlier.
    resetgatesettings();
    gatesettings before;
    readgatesettings(before);
    scriptedtoken token;
    // Host, port and credentials sit in one text. The diagnosis takes "proxy.example" and 3128 out
    // of it, but of "user:secret" the test expects no more than the flag that a login exists.
    token.proxy = "proxy.example:3128;user:secret";
    diagnosis d;
    readtokensettings(token, d);
    QVERIFY(d.settingsread);
    QCOMPARE(d.gatehost, std::string("127.0.0.1"));
    QCOMPARE(d.proxyhost, std::string("proxy.example"));
    QCOMPARE(d.proxyport, 3128);
    QVERIFY(d.proxylogin);
    // A second snapshot is compared with the first. Had the diagnosis published what it read,
    // proxytext would now hold the scripted proxy.
    gatesettings after;
    readgatesettings(after);
    QCOMPARE(QByteArray(after.gatehost), QByteArray(before.gatehost));
    QCOMPARE(QByteArray(after.proxytext), QByteArray(before.proxytext));
    const auto sent = token.sent();
    // Both the count and the order matter: one read of the gate block, then one of the auxiliary
    // block. A further command, such as one that writes settings, would make the count 3.
    QCOMPARE(sent.size(), std::size_t{2});
    QCOMPARE(sent[0].ins, std::uint8_t{INS_GET_GATE_SETTINGS});
    QCOMPARE(sent[1].ins, std::uint8_t{INS_GET_AUX_SETTINGS});
}

// The number selects a case in the switch of diagnosisadvice, and 0 falls to its default, the
// working machine. The third column holds a phrase belonging to another cause, so a text that
// simply listed every piece of advice would fail.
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
    // Each case spoils only what its trouble changes. Cases 2 and 3 differ in the reader's card
    // flag alone: without a card the token is "not found", with a card that cannot be connected
    // the advice is to take it out and put it back. Cases 6 and 7 both have a busy lock and differ
    // in whether a gateway also holds the port.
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
    // The leading :: is needed because inside the class the plain name means this test slot, which
    // hides the free function.
    QString text = QString::fromStdString(::diagnosisadvice(d));
    QVERIFY2(text.startsWith(QStringLiteral("что делать:\n")), qPrintable(text));
    QVERIFY2(text.contains(advice), qPrintable(text));
    QVERIFY2(!text.contains(notadvice), qPrintable(text));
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
    bool started = openinbrowser(stub.toStdString(), u"http://h/a b?x=1&y=2");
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

    QVERIFY(!openinbrowser(std::string(), u"http://h/"));
    QVERIFY(!openinbrowser(stub.toStdString(), u"--kiosk"));
}

namespace {

// A name of this test's own, so that parallel runs and a gateway of the user never meet.
std::string testlockname(const char *which)
{
    // The process id separates parallel runs, and the suffix separates the tests within one run,
    // for example "tokengate-test-4711-excl".
    return "tokengate-test-" + std::to_string(::getpid()) + "-" + which;
}

} // namespace

void shelllogic_test::lockexcludessecondholder()
{
    QTemporaryDir dir;
    std::string where = dir.path().toStdString();
    std::string name = testlockname("excl");
    // Both locks live in one process, so the exclusion has to work between objects and not merely
    // between processes.
    instancelock first, second;
    QCOMPARE(first.acquire(name, where), lockresult::HELD);
    // A lock held by name has a listening socket, and byfile stays false. The next second start
    // learns from that socket that the name has a living holder.
    QVERIFY(first.listener() >= 0);
    QVERIFY(!first.byfile());
    QCOMPARE(second.acquire(name, where), lockresult::BUSY);
    first.release();
    // The object that was refused before is used again: BUSY must leave it able to acquire, and
    // release must free the name at once.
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
    // The socket is bound below but never set to listen, so a connection to it is refused. That is
    // how it differs from a running gateway, which would answer.
    int squatter = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The first byte of sun_path stays zero from the initialisation, which on Linux makes this an
    // abstract name: it has no file and disappears with the last descriptor of the socket.
    std::memcpy(address.sun_path + 1, name.data(), name.size());
    // The length covers the family, the leading zero and the name, and nothing after it. Abstract
    // names are compared over their full length, so passing the size of the whole structure would
    // bind a different name and the squat would miss.
    socklen_t length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    QCOMPARE(::bind(squatter, reinterpret_cast<sockaddr *>(&address), length), 0);

    instancelock first, second;
    QCOMPARE(first.acquire(name, where), lockresult::HELD);
    QVERIFY(first.byfile());
    // The second lock finds the same squatted name, goes to the same file and must be refused
    // there, again within one process. POSIX record locks taken with fcntl belong to the process
    // and would not refuse it.
    QCOMPARE(second.acquire(name, where), lockresult::BUSY);
    // The name is still taken and the directory does not exist, so neither way can work. The
    // answer must be FAILED and not BUSY, since no other holder has been found.
    QCOMPARE(instancelock().acquire(name, where + "/no/such/dir"), lockresult::FAILED);
    ::close(squatter);
}

// Every second start connects to the holder; unless the holder takes those connections,
// its queue fills and later starts can no longer see who holds the name.
void shelllogic_test::manysecondstartsstaybusy()
{
    // The second starts get a directory of their own. If one could no longer see the holder behind
    // the name, it would fall back to a file there, find it free and report HELD; sharing the
    // directory could hide that.
    QTemporaryDir dir, elsewhere;
    std::string name = testlockname("many");
    instancelock holder;
    QCOMPARE(holder.acquire(name, dir.path().toStdString()), lockresult::HELD);
    for (int start = 0; start < 100; ++start) {
        instancelock second;
        QCOMPARE(second.acquire(name, elsewhere.path().toStdString()), lockresult::BUSY);
        // The holder takes the waiting connections after each start, so none pile up over the 100
        // rounds.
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
    // The child sleeps for 30 seconds, while the loop below tries for about 3 (30 times 100 ms). A
    // lock that had leaked into it could not become free in time by the child's own end.
    const char *argv[] = {"sleep", "30", nullptr};
    // No file actions and no attributes are passed, so the child gets every descriptor that is not
    // marked close-on-exec, the worst case for a leak.
    QCOMPARE(posix_spawnp(&child, "sleep", nullptr, nullptr, const_cast<char **>(argv), environ), 0);
    lock.release();
    // The kernel lets the parent of a spawn run on a moment before the child's exec has
    // closed its close-on-exec copies; a leaked lock would stay held for the child's 30 s.
    instancelock next;
    // Starting from BUSY makes the loop run at least once, and the loop stops at the first HELD.
    lockresult again = lockresult::BUSY;
    for (int tries = 0; tries < 30 && again != lockresult::HELD; ++tries) {
        again = next.acquire(name, where);
        if (again != lockresult::HELD)
            QTest::qWait(100);
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    // Compared only after the child has been killed and reaped, so that a failure leaves no
    // sleeping process behind.
    QCOMPARE(again, lockresult::HELD);
}

// The environment does not move the lock: a start from su or ssh finds the same one.
void shelllogic_test::lockplaceignoresenvironment()
{
    // The user id is part of the name, so the gateways of different users do not exclude each
    // other.
    QCOMPARE(locksocketname(1000), std::string(INSTANCE_LOCK_NAME) + "-1000");
    QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    QTemporaryDir runtime;
    qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    // The directory is asked for twice, with the variable pointing to an existing directory and
    // with it unset. The value is restored before the checks, so a failing one cannot leave the
    // later tests with a changed environment.
    std::string with = lockdirectory();
    qunsetenv("XDG_RUNTIME_DIR");
    std::string without = lockdirectory();
    // qgetenv gives a null array for a variable that was not set, as opposed to one set to
    // nothing. In the first case it has to stay unset.
    if (!saved.isNull())
        qputenv("XDG_RUNTIME_DIR", saved);
    QCOMPARE(with, without);
    QVERIFY(with != runtime.path().toStdString());
    struct stat st{};
    // lstat does not follow a symbolic link, so a link in the directory's place would fail the
    // S_ISDIR check even if it led to a proper directory.
    QCOMPARE(::lstat(with.c_str(), &st), 0);
    QVERIFY(S_ISDIR(st.st_mode));
    QCOMPARE(st.st_uid, ::getuid());
    // The mask keeps the bits of group and others: 0700 gives 0 and passes, 0750 gives 050 and
    // fails.
    QCOMPARE(st.st_mode & 077, 0u);
}

// With no display (the offscreen platform here) a box is written to standard error and
// takes its default answer: OK, or Yes for a question.
void shelllogic_test::invisibleboxtakesdefault()
{
    // A precondition for the next line: its answer says something about the default only if no box
    // can be drawn and nobody could have clicked.
    QVERIFY(!boxesvisible());
    QVERIFY(askyesno(nullptr, QStringLiteral("question nobody sees")));
}

// The network thread hands a message over and goes on at once; the box comes up on the
// user-interface thread when its loop runs, and a repeat still waiting is not queued twice.
void shelllogic_test::messagesfromanotherthreadneverwait()
{
    QStringList shown;
    // The answerer takes the place of the box and records its text. It holds a reference to the
    // local list, so it must be removed before this slot returns.
    setboxanswerer([&shown](const QString &text, bool) {
        shown << text;
        return true;
    });
    // Created on this thread, the one that runs the event loop, so messages from the network
    // thread are delivered here.
    shellmessages messages;
    setusermessages(&messages);
    std::thread network([] {
        showusermessage("Не удается получить IP гейта.");
        showusermessage("Не удается получить IP гейта.");
        showusermessage("другое");
    });
    network.join(); // returns although this thread has not looked at its events yet
    QVERIFY(shown.isEmpty());
    // Runs the events queued so far. Of three messages two are shown, because the second was equal
    // to one still waiting.
    QCoreApplication::processEvents();
    QCOMPARE(shown, (QStringList{"Не удается получить IP гейта.", "другое"}));

    showusermessage("на своём потоке"); // on the user-interface thread: at once
    // Two from the network thread and this one make 3, without another run of the event loop.
    QCOMPARE(shown.size(), 3);
    // Both registrations refer to locals of this slot. Left in place, a message in a later test
    // would reach objects that no longer exist.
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
    // Quiet has to hold for both ways in, so one message comes from this thread and one from
    // another. The event loop then runs, which would bring up a message that had only been put
    // off.
    messages.setquiet(true);
    showusermessage("при тихом запуске");
    std::thread network([] { showusermessage("с другого потока"); });
    network.join();
    QCoreApplication::processEvents();
    QCOMPARE(shown, 0);
    messages.setquiet(false);
    showusermessage("после запуска");
    // The count is 1 and not 3: messages dropped while quiet are gone and do not come up when
    // quiet ends.
    QCOMPARE(shown, 1);
    setusermessages(nullptr);
    setboxanswerer(nullptr);
}

QTEST_MAIN(shelllogic_test)
#include "shelllogic_test.moc"
