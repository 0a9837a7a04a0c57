// Drives the proxy dialog against the real token (offscreen): sets the fields given on the
// command line, presses OK, and prints what the settings reload brought back and the
// tooltip made from it. With "show" it only loads the settings and prints them.
//   proxyround show
//   proxyround off
//   proxyround HOST PORT [LOGIN PASSWORD]
#include "gateway/shell/proxysetupdlg.h"
#include "gateway/shellcore/tooltip.h"
#include "gateway/token/gatesettings.h"
#include "gateway/token/settingsloader.h"
#include "gateway/token/tokendevice.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <cstdio>
#include <cstring>

namespace {

void print()
{
    gatesettings s;
    readgatesettings(s);
    std::printf("proxytext=%s\nproxycredentials=%s\nproxyenabled=%d\nproxyport=%d\n", s.proxytext,
                s.proxycredentials, s.proxyenabled ? 1 : 0, s.proxyport);
    std::printf("tooltip=%s\n", QString::fromStdU16String(formattooltip(s.proxytext)).replace('\n', '|').toUtf8().constData());
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc < 2)
        return 2;
    tokendevice token;
    if (token.connecttoken() == 0) {
        std::fprintf(stderr, "proxyround: no token\n");
        return 1;
    }
    loadgatesettings(token, 1);
    if (std::strcmp(argv[1], "show") != 0) {
        CProxySetupDlg dialog(token);
        dialog.show();
        bool on = std::strcmp(argv[1], "off") != 0;
        dialog.findChild<QCheckBox *>("useproxy")->setChecked(on);
        if (on && argc >= 3) {
            dialog.findChild<QLineEdit *>("host")->setText(QString::fromLocal8Bit(argv[1]));
            dialog.findChild<QLineEdit *>("port")->setText(QString::fromLocal8Bit(argv[2]));
        }
        bool login = on && argc >= 5;
        dialog.findChild<QCheckBox *>("authenticate")->setChecked(login);
        if (login) {
            dialog.findChild<QLineEdit *>("login")->setText(QString::fromLocal8Bit(argv[3]));
            dialog.findChild<QLineEdit *>("password")->setText(QString::fromLocal8Bit(argv[4]));
        }
        QTest::mouseClick(dialog.findChild<QDialogButtonBox *>("buttons")->button(QDialogButtonBox::Ok),
                          Qt::LeftButton);
        if (dialog.result() != QDialog::Accepted) {
            std::fprintf(stderr, "proxyround: the dialog refused the fields\n");
            token.disconnect();
            return 1;
        }
    }
    print();
    token.disconnect();
    return 0;
}
