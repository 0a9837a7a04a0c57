// The main window against a scripted token and a scripted tray: its tray menu and tooltip,
// the hide after half a second, the control window while there is no tray, the About
// entry, what "Открыть" opens or says, and what a reader removal does with the token's answer.
#include "common/tokenproto.h"
#include "gateway/engine/network.h"
#include "gateway/shell/aboutdlg.h"
#include "gateway/shell/messagebox.h"
#include "gateway/shell/tokengatedlg.h"
#include "gateway/token/gatesettings.h"
#include "scriptedtoken.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QtTest>

#include <cstring>
#include <sys/stat.h>

namespace {

std::function<traykind()> tray(traykind kind)
{
    return [kind] { return kind; };
}

// A $BROWSER stub that logs its argument, a working directory and a media root of its
// own, and every box's text; all put back at the end.
struct desktopfixture {
    QTemporaryDir dir;
    QByteArray savedbrowser = qgetenv("BROWSER");
    QByteArray savedroots = qgetenv("CERTINSTALLER_MEDIA_ROOTS");
    QString savedcwd = QDir::currentPath();
    QStringList boxes;

    desktopfixture()
    {
        QFile stub(dir.filePath("browser"));
        stub.open(QIODevice::WriteOnly);
        stub.write(QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$*\" >> '%1'\n")
                       .arg(dir.filePath("browser.log"))
                       .toLocal8Bit());
        stub.close();
        stub.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QDir(dir.path()).mkpath("cwd");
        QDir(dir.path()).mkpath("media/stick");
        qputenv("BROWSER", dir.filePath("browser").toLocal8Bit());
        qputenv("CERTINSTALLER_MEDIA_ROOTS", dir.filePath("media/stick").toLocal8Bit());
        QDir::setCurrent(dir.filePath("cwd"));
        setboxanswerer([this](const QString &text, bool) {
            boxes << text;
            return true;
        });
    }
    ~desktopfixture()
    {
        setboxanswerer(nullptr);
        QDir::setCurrent(savedcwd);
        restore("BROWSER", savedbrowser);
        restore("CERTINSTALLER_MEDIA_ROOTS", savedroots);
    }
    static void restore(const char *name, const QByteArray &value)
    {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    void shortcut(const QString &where, const QByteArray &url)
    {
        QFile file(dir.filePath(where + "/rerevuz.url"));
        file.open(QIODevice::WriteOnly);
        file.write("[InternetShortcut]\r\nURL=" + url + "\r\nIconIndex=0\r\n");
    }
    QByteArray logged() const
    {
        QFile log(dir.filePath("browser.log"));
        return log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
    }
};

} // namespace

class mainwindow_test : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { resetgatesettings(); }
    void traymenuhasthreecommands();
    void tooltipfollowssettings();
    void hidesafterhalfasecond();
    void aboutbox();
    void controlwindowwithouttray();
    void controlwindowshowsstate();
    void traythatcomeslatertakesover();
    void traythatgoesbringsthewindowback();
    void nodisplaywaitsfornotray();
    void opencommandsayswhy();
    void removalwhiletokenanswerskeepsrunning();
    void removalwithouttokenends();
    void exitcommandends();
    void opencommandopensstartpage();
};

void mainwindow_test::traymenuhasthreecommands()
{
    scriptedtoken token;
    CtokengateDlg window(token, nullptr, tray(traykind::XEMBED));
    QStringList texts;
    for (QAction *action : window.traymenu()->actions())
        texts << action->text();
    QCOMPARE(texts, (QStringList{"Открыть", "Настройки прокси", "Выход"}));
    QCOMPARE(window.windowTitle(), QStringLiteral("tokengate"));
    QVERIFY(window.trayicon() == nullptr); // no icon before a tray is asked for
    window.begin();
    QVERIFY(window.trayicon() != nullptr);
    QVERIFY(!window.trayicon()->icon().isNull());
    QCOMPARE(window.trayicon()->contextMenu(), window.traymenu());
}

void mainwindow_test::tooltipfollowssettings()
{
    scriptedtoken token;
    CtokengateDlg window(token, nullptr, tray(traykind::XEMBED));
    QCOMPARE(window.statustext(), QStringLiteral("Corvalent TLS 1.1\n"));
    window.begin();
    QCOMPARE(window.trayicon()->toolTip(),
             QStringLiteral("Corvalent TLS 1.1\n\nHTTPS прокси: не используется"));

    gatesettings s = initialgatesettings();
    std::strcpy(s.proxytext, "proxy.local:3128");
    std::strcpy(s.proxycredentials, "user:secret");
    writegatesettings(s);
    window.updatetooltip();
    QCOMPARE(window.trayicon()->toolTip(),
             QStringLiteral("Corvalent TLS 1.1\n\nHTTPS прокси: proxy.local:3128"));
    QCOMPARE(window.statustext(), window.trayicon()->toolTip());
}

void mainwindow_test::hidesafterhalfasecond()
{
    scriptedtoken token;
    CtokengateDlg window(token, nullptr, tray(traykind::XEMBED));
    window.begin();
    QVERIFY(window.isMinimized());
    QTRY_VERIFY_WITH_TIMEOUT(!window.isVisible(), 5000);
}

void mainwindow_test::aboutbox()
{
    scriptedtoken token;
    CtokengateDlg window(token);
    QCOMPARE(window.aboutaction()->text(), QStringLiteral("&About tokengate..."));
    QVERIFY(!window.traymenu()->actions().contains(window.aboutaction()));

    CAboutDlg about;
    QCOMPARE(about.windowTitle(), QStringLiteral("About Ostrel"));
    QCOMPARE(about.findChild<QLabel *>("version")->text(), QStringLiteral("Corvalent Ostrel 1.1"));
    QVERIFY(!about.findChild<QLabel *>("icon")->pixmap().isNull());
    auto *buttons = about.findChild<QDialogButtonBox *>("buttons");
    QCOMPARE(buttons->standardButtons(), QDialogButtonBox::Ok);
    about.show();
    QTest::mouseClick(buttons->button(QDialogButtonBox::Ok), Qt::LeftButton);
    QCOMPARE(about.result(), int(QDialog::Accepted));
}

void mainwindow_test::removalwhiletokenanswerskeepsrunning()
{
    scriptedtoken token;
    token.pingresult = 0;
    CtokengateDlg window(token);
    QSignalSpy finished(&window, &QDialog::finished);
    window.readerremoved();
    auto sent = token.sent();
    QCOMPARE(sent.size(), std::size_t{1});
    QCOMPARE(sent[0].ins, INS_PING);
    QVERIFY(sent[0].data.empty());
    QCOMPARE(finished.count(), 0);
    QVERIFY(!window.stoppednetwork());
}

void mainwindow_test::removalwithouttokenends()
{
    const std::uint8_t results[] = {TOKEN_TRANSPORT_FAILURE, 0x6A};
    for (std::uint8_t result : results) {
        scriptedtoken token;
        token.pingresult = result;
        CtokengateDlg window(token);
        QSignalSpy finished(&window, &QDialog::finished);
        window.readerremoved();
        QCOMPARE(finished.count(), 1);
        QVERIFY(window.stoppednetwork());
        QCOMPARE(netstate.load(), netstatus::STOP);
        window.readerremoved(); // a late event changes nothing and sends nothing
        QCOMPARE(token.sent().size(), std::size_t{1});
        QCOMPARE(finished.count(), 1);
    }
}

void mainwindow_test::exitcommandends()
{
    scriptedtoken token;
    CtokengateDlg window(token);
    QSignalSpy finished(&window, &QDialog::finished);
    window.traymenu()->actions().at(2)->trigger();
    QCOMPARE(finished.count(), 1);
    QVERIFY(token.sent().empty());
}

// "Открыть" reads the shortcut anew and hands exactly its address to the browser. On an
// XEmbed tray the double click does the same and a single click nothing; a StatusNotifier
// host reports a click as one activation (Trigger), which opens the page there.
void mainwindow_test::opencommandopensstartpage()
{
    struct row {
        traykind kind;
        QSystemTrayIcon::ActivationReason reason;
        bool opens;
    };
    const row rows[] = {
        {traykind::XEMBED, QSystemTrayIcon::DoubleClick, true},
        {traykind::XEMBED, QSystemTrayIcon::Trigger, false},
        {traykind::XEMBED, QSystemTrayIcon::MiddleClick, false},
        {traykind::STATUSNOTIFIER, QSystemTrayIcon::Trigger, true},
        {traykind::STATUSNOTIFIER, QSystemTrayIcon::DoubleClick, true},
        {traykind::STATUSNOTIFIER, QSystemTrayIcon::Context, false},
    };
    const QByteArray page = "http://localhost:28016/lumekolocal/s1/\n";
    for (const row &r : rows) {
        desktopfixture desk;
        desk.shortcut("cwd", "http://localhost:28016/lumekolocal/s1/");
        scriptedtoken token;
        CtokengateDlg window(token, nullptr, tray(r.kind));
        window.begin();
        window.traymenu()->actions().at(0)->trigger();
        QTRY_COMPARE(desk.logged(), page);
        emit window.trayicon()->activated(r.reason);
        if (r.opens)
            QTRY_COMPARE(desk.logged(), page + page);
        QTest::qWait(300); // a browser started by mistake would have logged by now
        QCOMPARE(desk.logged().count('\n'), r.opens ? 2 : 1);
        QVERIFY(desk.boxes.isEmpty());
        QVERIFY(token.sent().empty());
    }
}

// No tray: the window stays on screen with the commands as buttons and the tooltip as its
// status; closing it or Escape puts it away without ending the program; "Выход" ends it.
void mainwindow_test::controlwindowwithouttray()
{
    scriptedtoken token;
    CtokengateDlg window(token, nullptr, tray(traykind::NONE));
    QSignalSpy finished(&window, &QDialog::finished);
    window.begin();
    QVERIFY(window.isVisible());
    QVERIFY(!window.isMinimized());
    QTest::qWait(1000); // twice the time after which a tray program hides its window
    QVERIFY(window.isVisible());
    QVERIFY(window.trayicon() == nullptr);

    QStringList texts;
    for (auto *button : window.findChildren<QPushButton *>())
        texts << button->text();
    QCOMPARE(texts, (QStringList{"Открыть", "Настройки прокси", "О программе…", "Выход"}));
    QCOMPARE(window.findChild<QLabel *>("status")->text(),
             QStringLiteral("Corvalent TLS 1.1\n\nHTTPS прокси: не используется"));

    window.close();
    QTest::qWait(50);
    window.reject();
    QTest::qWait(50);
    QCOMPARE(finished.count(), 0);
    QVERIFY(window.isMinimized());
    QTest::mouseClick(window.findChild<QPushButton *>("exitButton"), Qt::LeftButton);
    QCOMPARE(finished.count(), 1);
}

// The control window says whether the gateway serves, whether the token answers and what
// "Открыть" would open; the tooltip's text above it stays as it is.
void mainwindow_test::controlwindowshowsstate()
{
    struct row {
        const char *why;
        std::uint8_t ping;
        bool shortcut;
        QStringList lines;
    };
    const row rows[] = {
        {"token answers, page found", 0, true,
         {"Шлюз: не принимает соединения на 127.0.0.1:28016", "Токен: отвечает",
          "«Открыть» откроет: http://localhost:28016/lumekolocal/s1/"}},
        {"token silent, no shortcut", 255, false,
         {"Шлюз: не принимает соединения на 127.0.0.1:28016", "Токен: не отвечает",
          "«Открыть»: Стартовая страница не найдена: файла rerevuz.url нет ни в рабочей папке "
          "программы, ни в корне подключённых съёмных носителей."}},
    };
    for (const row &r : rows) {
        desktopfixture desk;
        if (r.shortcut)
            desk.shortcut("cwd", "http://localhost:28016/lumekolocal/s1/");
        scriptedtoken token;
        token.pingresult = r.ping;
        CtokengateDlg window(token, nullptr, tray(traykind::NONE));
        window.begin();
        QCOMPARE(window.findChild<QLabel *>("state")->text().split('\n'), r.lines);
        QCOMPARE(window.findChild<QLabel *>("status")->text(),
                 QStringLiteral("Corvalent TLS 1.1\n\nHTTPS прокси: не используется"));
        QVERIFY2(!token.sent().empty() && token.sent().back().ins == INS_PING, r.why);
        window.exitprogram();
    }
}

// A panel restart: the tray goes while the program runs, the control window comes back,
// and the icon returns with the tray.
void mainwindow_test::traythatgoesbringsthewindowback()
{
    traykind offered = traykind::XEMBED;
    scriptedtoken token;
    CtokengateDlg window(token, nullptr, [&offered] { return offered; }, [] { return true; });
    window.begin();
    QTRY_VERIFY_WITH_TIMEOUT(!window.isVisible(), 5000);
    QVERIFY(window.trayicon()->isVisible());
    offered = traykind::NONE;
    QTRY_VERIFY_WITH_TIMEOUT(window.isVisible(), 5000);
    QVERIFY(!window.isMinimized());
    QVERIFY(!window.trayicon()->isVisible());
    offered = traykind::XEMBED;
    QTRY_VERIFY_WITH_TIMEOUT(!window.isVisible(), 5000);
    QVERIFY(window.trayicon()->isVisible());
    window.exitprogram();
}

// Autostart can come before the panel: the control window first, the tray once it is there.
void mainwindow_test::traythatcomeslatertakesover()
{
    traykind offered = traykind::NONE;
    scriptedtoken token;
    // As on a display whose panel has not started yet.
    CtokengateDlg window(token, nullptr, [&offered] { return offered; }, [] { return true; });
    window.begin();
    QVERIFY(window.isVisible());
    offered = traykind::STATUSNOTIFIER;
    QTRY_VERIFY_WITH_TIMEOUT(!window.isVisible(), 5000);
    QVERIFY(window.trayicon() != nullptr);
    QCOMPARE(window.trayicon()->toolTip(), window.statustext());
}

// Without a display no tray can come: the control window does not keep asking for one.
void mainwindow_test::nodisplaywaitsfornotray()
{
    int asked = 0;
    scriptedtoken token;
    CtokengateDlg window(token, nullptr, [&asked] { ++asked; return traykind::NONE; },
                         [] { return false; });
    window.begin();
    QVERIFY(window.isVisible());
    QTest::qWait(4500); // two of the retries a display would get
    QCOMPARE(asked, 1);
    QVERIFY(window.trayicon() == nullptr);
}

// "Открыть" without a page to open says why, instead of doing nothing; the token's drive
// is looked for on the media roots when the working directory has no shortcut (a FIFO of
// that name is not one and does not stop the program).
void mainwindow_test::opencommandsayswhy()
{
    desktopfixture desk;
    scriptedtoken token;
    CtokengateDlg window(token, nullptr, tray(traykind::NONE));
    QAction *open = window.traymenu()->actions().at(0);
    QCOMPARE(::mkfifo(desk.dir.filePath("cwd/rerevuz.url").toLocal8Bit().constData(), 0600), 0);

    open->trigger();
    QCOMPARE(desk.boxes.size(), 1);
    QVERIFY2(desk.boxes.last().contains("rerevuz.url") && desk.boxes.last().contains("съёмных"),
             qPrintable(desk.boxes.last()));

    QFile(desk.dir.filePath("media/stick/rerevuz.url")).open(QIODevice::WriteOnly);
    open->trigger();
    QCOMPARE(desk.boxes.size(), 2);
    QVERIFY2(desk.boxes.last().contains("URL="), qPrintable(desk.boxes.last()));

    desk.shortcut("media/stick", "file:///etc/passwd");
    open->trigger();
    QCOMPARE(desk.boxes.size(), 3);
    QVERIFY2(desk.boxes.last().contains("http"), qPrintable(desk.boxes.last()));

    desk.shortcut("media/stick", "http://localhost:28016/lumekolocal/fromstick/");
    open->trigger();
    QTRY_COMPARE(desk.logged(), QByteArray("http://localhost:28016/lumekolocal/fromstick/\n"));
    QCOMPARE(desk.boxes.size(), 3);

    const QByteArray savedpath = qgetenv("PATH");
    qputenv("BROWSER", desk.dir.filePath("no-such-browser").toLocal8Bit());
    qputenv("PATH", "/nonexistent");
    open->trigger();
    qputenv("PATH", savedpath);
    QCOMPARE(desk.boxes.size(), 4);
    QVERIFY2(desk.boxes.last().contains("браузер"), qPrintable(desk.boxes.last()));
}

QTEST_MAIN(mainwindow_test)
#include "mainwindow_test.moc"
