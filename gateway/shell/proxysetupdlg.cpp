#include "gateway/shell/proxysetupdlg.h"

#include "common/tokenproto.h"
#include "gateway/shell/aboutdlg.h"
#include "gateway/shell/appicon.h"
#include "gateway/shell/messagebox.h"
#include "gateway/shellcore/proxyform.h"
#include "gateway/token/gatesettings.h"
#include "gateway/token/settingsblock.h"
#include "gateway/token/settingsloader.h"
#include "gateway/token/tokenlink.h"
#include "ui_tokengateproxy.h"

#include <QIcon>

// The longest text the fields can make fits the block's one length byte.
static_assert(PROXY_FIELD_MAX + 1 + 5 + 1 + PROXY_CREDENTIALS_MAX <= PROXY_TEXT_MAX);

CProxySetupDlg::CProxySetupDlg(tokenlink &token, QWidget *parent)
    : QDialog(parent), ui(std::make_unique<Ui::CProxySetupDlg>()), device(token)
{
    ui->setupUi(this);
    setWindowIcon(programicon());

    gatesettings settings;
    readgatesettings(settings);
    showfields(proxyfieldsfrom(settings.proxytext, settings.proxycredentials));

    connect(ui->useproxy, &QCheckBox::toggled, this, &CProxySetupDlg::updateenabling);
    connect(ui->authenticate, &QCheckBox::toggled, this, &CProxySetupDlg::updateenabling);
    connect(ui->buttons, &QDialogButtonBox::accepted, this, &CProxySetupDlg::accept);
    connect(ui->buttons, &QDialogButtonBox::rejected, this, &CProxySetupDlg::reject);
    connect(ui->about, &QPushButton::clicked, this, &CProxySetupDlg::showabout);
}

CProxySetupDlg::~CProxySetupDlg() = default;

void CProxySetupDlg::showfields(const proxyfields &fields)
{
    ui->useproxy->setChecked(fields.useproxy);
    ui->host->setText(QString::fromStdU16String(fields.host));
    ui->port->setText(QString::fromStdU16String(fields.port));
    ui->authenticate->setChecked(fields.authenticate);
    ui->login->setText(QString::fromStdU16String(fields.login));
    ui->password->setText(QString::fromStdU16String(fields.password));
    updateenabling();
}

proxyfields CProxySetupDlg::readfields() const
{
    proxyfields fields;
    fields.useproxy = ui->useproxy->isChecked();
    fields.host = ui->host->text().toStdU16String();
    fields.port = ui->port->text().toStdU16String();
    fields.authenticate = ui->authenticate->isChecked();
    fields.login = ui->login->text().toStdU16String();
    fields.password = ui->password->text().toStdU16String();
    return fields;
}

void CProxySetupDlg::updateenabling()
{
    bool proxy = ui->useproxy->isChecked();
    ui->host->setEnabled(proxy);
    ui->port->setEnabled(proxy);
    bool login = ui->authenticate->isChecked();
    ui->login->setEnabled(login);
    ui->password->setEnabled(login);
}

void CProxySetupDlg::showabout()
{
    CAboutDlg about(this);
    about.exec();
}

void CProxySetupDlg::accept()
{
    std::string text;
    std::u16string error;
    if (!makeproxytext(readfields(), text, error)) {
        shownotice(this, QString::fromStdU16String(error));
        return;
    }
    std::uint8_t block[PROXY_TEXT_MAX + 4];
    std::size_t length = makeproxyblock(text, block, sizeof block);
    if (length == 0)
        return;
    // Whether the token took the block shows only in what the reload brings back.
    std::uint8_t reply[4];
    std::uint16_t replylength = sizeof reply;
    device.exchange(INS_SET_SETTINGS, reply, replylength, block, static_cast<std::uint16_t>(length));
    loadgatesettings(device, 1);
    QDialog::accept();
}
