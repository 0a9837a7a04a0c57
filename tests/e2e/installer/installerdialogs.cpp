// The real installer dialogs, in-process and offscreen, against the real gateway and token:
// types the PIN, chooses the account, presses "Выполнить" and answers every window the run
// opens as a user would (details, then "ОК", after copying the details). Prints what the
// user saw, in UTF-8:
//   message: <text>          for every message box
//   summary: <text>          the summary of the results dialogs
//   clipboard:               followed by the clipboard's text after "Копировать в буфер"
//   closed                   when the main dialog closed at the end
//
//   installerdialogs PIN ACCOUNT [words...]   (run in the bundle's folder)
#include "installer/app/core/commandwords.h"
#include "installer/app/qt/ccertinstallerdlg.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <cstdio>
#include <cstdlib>

namespace {

void say(const QString &text)
{
    std::fputs(text.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void press(QWidget *w, const char *name)
{
    if (auto *b = w->findChild<QPushButton *>(QString::fromLatin1(name)))
        b->click();
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: installerdialogs PIN ACCOUNT [words...]\n");
        return 2;
    }
    std::string pin = argv[1];
    int account = std::atoi(argv[2]);
    std::string commandline = joinarguments(argc - 2, argv + 2);
    QApplication app(argc, argv);

    CcertinstallerDlg dialog(commandline);
    dialog.show();
    dialog.findChild<QLineEdit *>("pinEdit")->setText(QString::fromStdString(pin));
    dialog.findChild<QComboBox *>("accountList")->setCurrentIndex(account - 1);

    int shortshown = 0;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        QWidget *w = QApplication::activeModalWidget();
        if (w == nullptr || w->property("answered").toBool())
            return;
        w->setProperty("answered", true);
        QString kind = QString::fromLatin1(w->metaObject()->className());
        QTimer::singleShot(0, w, [&, w, kind] {
            if (auto *box = qobject_cast<QMessageBox *>(w)) {
                say("message: " + box->text());
                box->accept();
            } else if (kind == "CResDlg") {
                if (shortshown++ == 0) {
                    say("summary: " + w->findChild<QLabel *>("summaryText")->text());
                    press(w, "detailsButton");
                } else {
                    press(w, "okButton");
                }
            } else if (kind == "CResDlg2") {
                press(w, "copyButton");
                say("clipboard:\n" + QGuiApplication::clipboard()->text());
                press(w, "lessButton");
            }
        });
    });
    answer.start(10);
    QTimer::singleShot(120000, [] {
        say("timeout");
        std::exit(1);
    });
    QTimer::singleShot(0, [&] {
        dialog.findChild<QPushButton *>("executeButton")->click();
        if (!dialog.isVisible())
            say("closed");
        app.quit();
    });
    app.exec();
    return dialog.isVisible() ? 1 : 0;
}
