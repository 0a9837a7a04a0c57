// The proxy dialog against a scripted token: what it opens with, which edits it enables,
// the block OK stores and the reload after it, and the input it refuses without storing.
#include "common/tokenproto.h"
#include "gateway/shell/messagebox.h"
#include "gateway/shell/proxysetupdlg.h"
#include "gateway/shellcore/tooltip.h"
#include "gateway/token/gatesettings.h"
#include "gateway/token/settingsloader.h"
#include "scriptedtoken.h"
#include "ui_tokengateproxy.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

namespace {

template <typename T> T *control(QDialog &dialog, const char *name)
{
    T *found = dialog.findChild<T *>(QString::fromLatin1(name));
    if (found == nullptr)
        qFatal("no control %s", name);
    return found;
}

void setsettings(const char *proxytext, const char *credentials)
{
    gatesettings s = initialgatesettings();
    std::strcpy(s.proxytext, proxytext);
    std::strcpy(s.proxycredentials, credentials);
    writegatesettings(s);
}

gatesettings current()
{
    gatesettings s;
    readgatesettings(s);
    return s;
}

void clickok(QDialog &dialog)
{
    QTest::mouseClick(control<QDialogButtonBox>(dialog, "buttons")->button(QDialogButtonBox::Ok),
                      Qt::LeftButton);
}

} // namespace

class proxydialog_test : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void opensfromsettings_data();
    void opensfromsettings();
    void checkboxesenableedits();
    void proxyoffstoresemptyentry();
    void storesandreloads_data();
    void storesandreloads();
    void refusesbadinputwithoutstoring_data();
    void refusesbadinputwithoutstoring();
    void cancelstoresnothing();

private:
    QStringList boxes;
};

void proxydialog_test::init()
{
    boxes.clear();
    setboxanswerer([this](const QString &text, bool) {
        boxes << text;
        return true;
    });
    resetgatesettings();
}

void proxydialog_test::cleanup()
{
    setboxanswerer(nullptr);
    resetgatesettings();
}

void proxydialog_test::opensfromsettings_data()
{
    QTest::addColumn<QByteArray>("proxytext");
    QTest::addColumn<QByteArray>("credentials");
    QTest::addColumn<bool>("useproxy");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("port");
    QTest::addColumn<bool>("authenticate");
    QTest::addColumn<QString>("login");
    QTest::addColumn<QString>("password");
    QTest::newRow("no proxy") << QByteArray() << QByteArray() << false << "" << "0" << false << ""
                              << "";
    QTest::newRow("host and port") << QByteArray("10.0.0.1:3128") << QByteArray() << true
                                   << "10.0.0.1" << "3128" << false << "" << "";
    QTest::newRow("login with a colon") << QByteArray("proxy:8080") << QByteArray("us:er:pw")
                                        << true << "proxy" << "8080" << true << "us" << "er:pw";
}

void proxydialog_test::opensfromsettings()
{
    QFETCH(QByteArray, proxytext);
    QFETCH(QByteArray, credentials);
    setsettings(proxytext.constData(), credentials.constData());
    scriptedtoken token;
    CProxySetupDlg dialog(token);
    QTEST(control<QCheckBox>(dialog, "useproxy")->isChecked(), "useproxy");
    QTEST(control<QLineEdit>(dialog, "host")->text(), "host");
    QTEST(control<QLineEdit>(dialog, "port")->text(), "port");
    QTEST(control<QCheckBox>(dialog, "authenticate")->isChecked(), "authenticate");
    QTEST(control<QLineEdit>(dialog, "login")->text(), "login");
    QTEST(control<QLineEdit>(dialog, "password")->text(), "password");
    QTEST(control<QLineEdit>(dialog, "host")->isEnabled(), "useproxy");
    QTEST(control<QLineEdit>(dialog, "port")->isEnabled(), "useproxy");
    QTEST(control<QLineEdit>(dialog, "login")->isEnabled(), "authenticate");
    QTEST(control<QLineEdit>(dialog, "password")->isEnabled(), "authenticate");
    QCOMPARE(control<QLineEdit>(dialog, "password")->echoMode(), QLineEdit::Password);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Настройка"));
    QVERIFY(token.sent().empty());
}

void proxydialog_test::checkboxesenableedits()
{
    scriptedtoken token;
    CProxySetupDlg dialog(token);
    dialog.show();
    auto *useproxy = control<QCheckBox>(dialog, "useproxy");
    auto *authenticate = control<QCheckBox>(dialog, "authenticate");
    auto *host = control<QLineEdit>(dialog, "host");
    auto *port = control<QLineEdit>(dialog, "port");
    auto *login = control<QLineEdit>(dialog, "login");
    auto *password = control<QLineEdit>(dialog, "password");

    QTest::mouseClick(useproxy, Qt::LeftButton, {}, QPoint(4, useproxy->height() / 2));
    QVERIFY(useproxy->isChecked());
    QVERIFY(host->isEnabled() && port->isEnabled());
    QVERIFY(!login->isEnabled() && !password->isEnabled());

    QTest::mouseClick(authenticate, Qt::LeftButton, {}, QPoint(4, authenticate->height() / 2));
    QVERIFY(login->isEnabled() && password->isEnabled());

    QTest::mouseClick(useproxy, Qt::LeftButton, {}, QPoint(4, useproxy->height() / 2));
    QVERIFY(!host->isEnabled() && !port->isEnabled());
    QVERIFY(login->isEnabled()); // each check box governs its own pair

    QTest::mouseClick(authenticate, Qt::LeftButton, {}, QPoint(4, authenticate->height() / 2));
    QVERIFY(!login->isEnabled() && !password->isEnabled());
}

void proxydialog_test::proxyoffstoresemptyentry()
{
    setsettings("old.proxy:3128", "u:p");
    scriptedtoken token;
    token.proxy = "old.proxy:3128;u:p";
    CProxySetupDlg dialog(token);
    dialog.show();
    control<QCheckBox>(dialog, "useproxy")->setChecked(false);
    clickok(dialog);

    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    auto sent = token.sent();
    QCOMPARE(sent.size(), std::size_t{2});
    QCOMPARE(sent[0].ins, INS_SET_SETTINGS);
    QCOMPARE(QByteArray::fromStdString(sent[0].data), QByteArray("\x00\x04\x03\x00", 4));
    QCOMPARE(sent[1].ins, INS_GET_GATE_SETTINGS); // the reload
    gatesettings after = current();
    QCOMPARE(after.proxytext[0], '\0');
    QVERIFY(!after.proxyenabled);
    QCOMPARE(QString::fromStdU16String(formattooltip(after.proxytext)), QStringLiteral("Corvalent TLS 1.1\n\nHTTPS прокси: не используется"));
    QVERIFY(boxes.isEmpty());
}

void proxydialog_test::storesandreloads_data()
{
    QTest::addColumn<bool>("authenticate");
    QTest::addColumn<QByteArray>("stored");
    QTest::newRow("host and port only") << false << QByteArray("127.0.0.1:3128");
    QTest::newRow("with login and password") << true << QByteArray("127.0.0.1:3128;user:secret");
}

void proxydialog_test::storesandreloads()
{
    QFETCH(bool, authenticate);
    QFETCH(QByteArray, stored);
    scriptedtoken token;
    {
        CProxySetupDlg dialog(token);
        dialog.show();
        control<QCheckBox>(dialog, "useproxy")->setChecked(true);
        control<QLineEdit>(dialog, "host")->setText("127.0.0.1");
        control<QLineEdit>(dialog, "port")->setText("3128");
        control<QCheckBox>(dialog, "authenticate")->setChecked(authenticate);
        control<QLineEdit>(dialog, "login")->setText("user");
        control<QLineEdit>(dialog, "password")->setText("secret");
        clickok(dialog);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
    }
    auto sent = token.sent();
    QCOMPARE(sent.size(), std::size_t{2});
    QByteArray block = QByteArray::fromStdString(sent[0].data);
    QCOMPARE(block, QByteArray("\x00", 1) + char(stored.size() + 4) + char(ST_PROXY) +
                        char(stored.size()) + stored);

    // What the reload brought back is what the tooltip and the next opening show.
    gatesettings after = current();
    QCOMPARE(QByteArray(after.proxytext), QByteArray("127.0.0.1:3128"));
    QVERIFY(after.proxyenabled);
    QCOMPARE(after.proxyport, 3128);
    QString tip = QString::fromStdU16String(formattooltip(after.proxytext));
    QVERIFY(tip.endsWith(QStringLiteral("HTTPS прокси: 127.0.0.1:3128")));
    QVERIFY(!tip.contains("secret") && !tip.contains("user"));

    CProxySetupDlg reopened(token);
    QCOMPARE(control<QCheckBox>(reopened, "useproxy")->isChecked(), true);
    QCOMPARE(control<QLineEdit>(reopened, "host")->text(), QStringLiteral("127.0.0.1"));
    QCOMPARE(control<QLineEdit>(reopened, "port")->text(), QStringLiteral("3128"));
    QCOMPARE(control<QCheckBox>(reopened, "authenticate")->isChecked(), authenticate);
    QCOMPARE(control<QLineEdit>(reopened, "login")->text(), authenticate ? "user" : "");
    QCOMPARE(control<QLineEdit>(reopened, "password")->text(), authenticate ? "secret" : "");
    QVERIFY(boxes.isEmpty());
}

void proxydialog_test::refusesbadinputwithoutstoring_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("login");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("named");
    QTest::newRow("letters in the port") << "127.0.0.1" << "31a8" << "user" << "pw" << "порт";
    QTest::newRow("port above 65535") << "127.0.0.1" << "65536" << "user" << "pw" << "порт";
    QTest::newRow("host over 63 bytes") << QString(64, 'h') << "3128" << "user" << "pw" << "Адрес";
    QTest::newRow("login over 63 bytes") << "127.0.0.1" << "3128" << QString(64, 'l') << "pw"
                                         << "Логин";
    QTest::newRow("login and password over 93 bytes")
        << "127.0.0.1" << "3128" << QString(60, 'l') << QString(33, 'p') << "Логин и пароль";
}

void proxydialog_test::refusesbadinputwithoutstoring()
{
    QFETCH(QString, host);
    QFETCH(QString, port);
    QFETCH(QString, login);
    QFETCH(QString, password);
    QFETCH(QString, named);
    scriptedtoken token;
    CProxySetupDlg dialog(token);
    dialog.show();
    control<QCheckBox>(dialog, "useproxy")->setChecked(true);
    control<QLineEdit>(dialog, "host")->setText(host);
    control<QLineEdit>(dialog, "port")->setText(port);
    control<QCheckBox>(dialog, "authenticate")->setChecked(true);
    control<QLineEdit>(dialog, "login")->setText(login);
    control<QLineEdit>(dialog, "password")->setText(password);
    clickok(dialog);

    QCOMPARE(boxes.size(), 1);
    QVERIFY2(boxes[0].contains(named), qPrintable(boxes[0]));
    QVERIFY(token.sent().empty());
    QVERIFY(dialog.isVisible()); // stays open for a correction
    QCOMPARE(control<QLineEdit>(dialog, "port")->text(), port); // nothing cut or changed
    QCOMPARE(control<QLineEdit>(dialog, "login")->text(), login);
}

void proxydialog_test::cancelstoresnothing()
{
    scriptedtoken token;
    CProxySetupDlg dialog(token);
    dialog.show();
    control<QCheckBox>(dialog, "useproxy")->setChecked(true);
    control<QLineEdit>(dialog, "host")->setText("127.0.0.1");
    QTest::mouseClick(control<QDialogButtonBox>(dialog, "buttons")->button(QDialogButtonBox::Cancel),
                      Qt::LeftButton);
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QVERIFY(token.sent().empty());
}

QTEST_MAIN(proxydialog_test)
#include "proxydialog_test.moc"
