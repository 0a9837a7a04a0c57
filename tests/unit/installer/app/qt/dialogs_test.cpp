// The installer's dialogs, driven as a user would: offscreen, every modal window answered
// by a script as it appears.
#include "common/codepage.h"
#include "installer/app/qt/ansiqt.h"
#include "installer/app/qt/caboutdlg.h"
#include "installer/app/qt/ccertinstallerdlg.h"
#include "installer/app/qt/cresdlg.h"
#include "installer/app/qt/cresdlg2.h"
#include "tests/unit/installer/scriptedapi.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QtTest>
#include <deque>
#include <functional>

namespace {

// Answers modal windows in order of appearance: each step gets the next new modal window.
class modaldriver : public QObject {
public:
    using step = std::function<void(QWidget *)>;
    explicit modaldriver(std::deque<step> steps) : steps_(std::move(steps))
    {
        connect(&timer_, &QTimer::timeout, this, [this] { tick(); });
        timer_.start(5);
    }
    QStringList seen;
    bool done() const { return steps_.empty(); }

private:
    void tick()
    {
        QWidget *w = QApplication::activeModalWidget();
        if (w == nullptr || w->property("driven").toBool() || steps_.empty())
            return;
        w->setProperty("driven", true);
        seen << QString::fromLatin1(w->metaObject()->className());
        step s = steps_.front();
        steps_.pop_front();
        QTimer::singleShot(0, w, [s, w] { s(w); });
    }
    std::deque<step> steps_;
    QTimer timer_;
};

void click(QWidget *w, const char *name)
{
    auto *button = w->findChild<QPushButton *>(QString::fromLatin1(name));
    QVERIFY2(button != nullptr, name);
    button->click();
}

modaldriver::step press(const char *name)
{
    return [name](QWidget *w) { click(w, name); };
}

QString U(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

// Saves what a person must look at, when asked to (under Xvfb).
void screenshot(QWidget *w, const char *name)
{
    QByteArray dir = qgetenv("CERTINSTALLER_SCREENSHOTS");
    if (!dir.isEmpty())
        w->grab().save(QDir(QString::fromLocal8Bit(dir)).filePath(QString::fromLatin1(name)));
}

} // namespace

class dialogs : public QObject {
    Q_OBJECT

private:
    tokenscript script;

    std::unique_ptr<CcertinstallerDlg> maindialog(const char *commandline)
    {
        auto d = std::make_unique<CcertinstallerDlg>(commandline, nullptr, factoryfor(script));
        d->show();
        return d;
    }

private slots:
    void init() { script = tokenscript(); }

    void mainDialogControls()
    {
        auto d = maindialog("");
        QCOMPARE(d->windowTitle(), U("Установка сертификатов"));
        auto *pin = d->findChild<QLineEdit *>("pinEdit");
        QVERIFY(pin != nullptr);
        QCOMPARE(pin->echoMode(), QLineEdit::Password);
        auto *list = d->findChild<QComboBox *>("accountList");
        QVERIFY(list != nullptr);
        QCOMPARE(list->count(), 5);
        QCOMPARE(list->itemText(0), U("1"));
        QCOMPARE(list->itemText(4), U("5"));
        QCOMPARE(list->currentIndex(), -1);
        QVERIFY(d->findChild<QPushButton *>("executeButton")->isDefault());
        QCOMPARE(d->findChild<QPushButton *>("executeButton")->text(), U("Выполнить"));
        QCOMPARE(d->findChild<QPushButton *>("exitButton")->text(), U("Выход"));
        QCOMPARE(d->findChild<QLabel *>("stepPressLabel")->text(), U("- нажать кнопку \"Выполнить\""));
        QTest::keyClicks(pin, "12ab");
        screenshot(d.get(), "certinstaller-main.png");
    }

    void wrongPinKeepsTheDialogOpen()
    {
        script.logins = {29};
        auto d = maindialog("-setcert ca.pem");
        QTest::keyClicks(d->findChild<QLineEdit *>("pinEdit"), "12a4");
        QString shown;
        modaldriver driver({[&](QWidget *w) {
            shown = static_cast<QMessageBox *>(w)->text();
            static_cast<QMessageBox *>(w)->accept();
        }});
        click(d.get(), "executeButton");
        QCOMPARE(driver.seen, QStringList{"QMessageBox"});
        QCOMPARE(shown, U("Введен неверный PIN\n"));
        QVERIFY(d->isVisible());
        QCOMPARE(script.calls, std::vector<std::string>{"Login 0 12a4"});
    }

    void chosenAccountIsSent()
    {
        script.logins = {25};
        auto d = maindialog("");
        d->findChild<QComboBox *>("accountList")->setCurrentIndex(2);
        modaldriver driver({[](QWidget *w) { static_cast<QMessageBox *>(w)->accept(); }});
        click(d.get(), "executeButton");
        QCOMPARE(script.calls, std::vector<std::string>{"Login 3 "});
    }

    void resultsSequenceThenClose()
    {
        auto d = maindialog("-setcert");
        modaldriver driver({press("detailsButton"), press("lessButton"), press("okButton")});
        click(d.get(), "executeButton");
        QCOMPARE(driver.seen, (QStringList{"CResDlg", "CResDlg2", "CResDlg"}));
        QVERIFY(!d->isVisible());
        QCOMPARE(d->result(), int(QDialog::Rejected));
        QCOMPARE(widen(d->texts().summary.text()), U("Установка успешно выполнена!"));
    }

    void escapeActsAsOk()
    {
        auto d = maindialog("");
        modaldriver driver({[](QWidget *w) { QTest::keyClick(w, Qt::Key_Escape); }});
        click(d.get(), "executeButton");
        QCOMPARE(driver.seen, QStringList{"CResDlg"});
        QVERIFY(!d->isVisible());
    }

    void exitContactsNobody()
    {
        auto d = maindialog("-setcert ca.pem");
        click(d.get(), "exitButton");
        QVERIFY(!d->isVisible());
        QVERIFY(script.calls.empty());
    }

    void aboutFromTheContextMenuAction()
    {
        auto d = maindialog("");
        auto *action = d->findChild<QAction *>("aboutAction");
        QVERIFY(action != nullptr);
        QCOMPARE(action->shortcut(), QKeySequence(Qt::Key_F1));
        QString title, version;
        modaldriver driver({[&](QWidget *w) {
            title = w->windowTitle();
            version = w->findChild<QLabel *>("versionLabel")->text();
            click(w, "okButton");
        }});
        action->trigger();
        QCOMPARE(title, U("О проекте certinstaller"));
        QCOMPARE(version, U("certinstaller, версия 1.0"));
        QVERIFY(d->isVisible());
    }

    void copyPutsExactlyTheDetailsOnTheClipboard()
    {
        std::string details = utf8toansi("Серийный номер: 0042; F/w: KARVEX; Номер сборки: 7\n\nУстановка сертификатов:\n"
                                         "Сертификат ca.pem - Сертификат был загружен ранее: oбновление не требуется\n");
        int goback = 5;
        CResDlg2 dialog(utf8toansi("Установка успешно выполнена!"), details, goback);
        dialog.show();
        QGuiApplication::clipboard()->clear();
        click(&dialog, "copyButton");
        QVERIFY(dialog.isVisible());
        QCOMPARE(QGuiApplication::clipboard()->text(), QString::fromUtf8(ansitoutf8(details).c_str()));
        QCOMPARE(dialog.findChild<QLabel *>("detailsText")->text(), QString::fromUtf8(ansitoutf8(details).c_str()));
        screenshot(&dialog, "certinstaller-details.png");
        click(&dialog, "okButton");
        QCOMPARE(goback, 0);
    }

    void shortDialogFlags()
    {
        int wanted = 7;
        CResDlg dialog(utf8toansi("При выполнении установки возникли ошибки"), wanted);
        dialog.show();
        click(&dialog, "detailsButton");
        QCOMPARE(wanted, 1);
        QVERIFY(dialog.findChild<QPushButton *>("detailsButton")->isDefault());
        screenshot(&dialog, "certinstaller-short.png");
    }
};

QTEST_MAIN(dialogs)
#include "dialogs_test.moc"
