#include "gateway/shell/proxysetupdlg.h"

#include "gateway/shell/aboutdlg.h"
#include "gateway/shell/appicon.h"
#include "gateway/shell/messagebox.h"
#include "gateway/shellcore/proxyform.h"
#include "gateway/shellcore/proxystore.h"
#include "gateway/token/gatesettings.h"
#include "ui_tokengateproxy.h"

#include <QIcon>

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
    std::u16string error;
    if (!storeproxy(device, readfields(), error)) {
        if (!error.empty())
            shownotice(this, QString::fromStdU16String(error));
        return;
    }
    QDialog::accept();
}
