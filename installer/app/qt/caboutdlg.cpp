#include "installer/app/qt/caboutdlg.h"

#include "installer/app/qt/ansiqt.h"
#include "ui_certinstalleraboutdlg.h"

#include <QPushButton>

CAboutDlg::CAboutDlg(QWidget *parent) : QDialog(parent), ui_(new Ui::CAboutDlg)
{
    loadinstallerresources();
    ui_->setupUi(this);
    ui_->iconLabel->setPixmap(QPixmap(":/certinstaller/certinstaller.png").scaled(32, 32));
    connect(ui_->okButton, &QPushButton::clicked, this, &QDialog::accept);
}

CAboutDlg::~CAboutDlg()
{
    delete ui_;
}
