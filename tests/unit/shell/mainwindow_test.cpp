// The main window against a scripted token: its tray menu and tooltip, the hide after half
// a second, the About entry, and what a reader removal does with the token's answer.
#include "common/tokenproto.h"
#include "gateway/engine/network.h"
#include "gateway/shell/aboutdlg.h"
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

class mainwindow_test : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { resetgatesettings(); }
    void traymenuhasthreecommands();
    void tooltipfollowssettings();
    void hidesafterhalfasecond();
    void aboutbox();
    void removalwhiletokenanswerskeepsrunning();
    void removalwithouttokenends();
    void exitcommandends();
    void opencommandopensstartpage();
};

void mainwindow_test::traymenuhasthreecommands()
{
    scriptedtoken token;
    CtokengateDlg window(token);
    QStringList texts;
    for (QAction *action : window.traymenu()->actions())
        texts << action->text();
    QCOMPARE(texts, (QStringList{"Открыть", "Настройки прокси", "Выход"}));
    QCOMPARE(window.windowTitle(), QStringLiteral("tokengate"));
    QVERIFY(!window.trayicon()->icon().isNull());
}

void mainwindow_test::tooltipfollowssettings()
{
    scriptedtoken token;
    CtokengateDlg window(token);
    QCOMPARE(window.trayicon()->toolTip(), QStringLiteral("Corvalent TLS 1.1\n"));
    window.updatetooltip();
    QCOMPARE(window.trayicon()->toolTip(),
             QStringLiteral("Corvalent TLS 1.1\n\nHTTPS прокси: не используется"));

    gatesettings s = initialgatesettings();
    std::strcpy(s.proxytext, "proxy.local:3128");
    std::strcpy(s.proxycredentials, "user:secret");
    writegatesettings(s);
    window.updatetooltip();
    QCOMPARE(window.trayicon()->toolTip(),
             QStringLiteral("Corvalent TLS 1.1\n\nHTTPS прокси: proxy.local:3128"));
}

void mainwindow_test::hidesafterhalfasecond()
{
    scriptedtoken token;
    CtokengateDlg window(token);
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
        QCOMPARE(netstate.load(), int(NET_STOP));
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

// "Открыть" and a double click on the icon read the shortcut in the working directory anew
// and hand exactly its address to the browser; a single click does nothing.
void mainwindow_test::opencommandopensstartpage()
{
    QTemporaryDir dir;
    QFile stub(dir.filePath("browser"));
    QVERIFY(stub.open(QIODevice::WriteOnly));
    stub.write(QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$*\" >> '%1'\n")
                   .arg(dir.filePath("browser.log"))
                   .toLocal8Bit());
    stub.close();
    stub.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QFile shortcut(dir.filePath("rerevuz.url"));
    QVERIFY(shortcut.open(QIODevice::WriteOnly));
    shortcut.write("[InternetShortcut]\r\nURL=http://localhost:28016/lumekolocal/s1/\r\nIconIndex=0\r\n");
    shortcut.close();

    QByteArray savedbrowser = qgetenv("BROWSER");
    QString savedcwd = QDir::currentPath();
    qputenv("BROWSER", dir.filePath("browser").toLocal8Bit());
    QDir::setCurrent(dir.path());

    scriptedtoken token;
    CtokengateDlg window(token);
    auto logged = [&dir] {
        QFile log(dir.filePath("browser.log"));
        return log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
    };
    window.traymenu()->actions().at(0)->trigger();
    QTRY_COMPARE(logged(), QByteArray("http://localhost:28016/lumekolocal/s1/\n"));
    emit window.trayicon()->activated(QSystemTrayIcon::Trigger);
    emit window.trayicon()->activated(QSystemTrayIcon::DoubleClick);
    QTRY_COMPARE(logged(), QByteArray("http://localhost:28016/lumekolocal/s1/\n"
                                      "http://localhost:28016/lumekolocal/s1/\n"));
    QTest::qWait(300); // a browser started by the single click would have logged by now
    QCOMPARE(logged().count('\n'), 2);

    QDir::setCurrent(savedcwd);
    if (savedbrowser.isNull())
        qunsetenv("BROWSER");
    else
        qputenv("BROWSER", savedbrowser);
    QVERIFY(token.sent().empty());
}

QTEST_MAIN(mainwindow_test)
#include "mainwindow_test.moc"
