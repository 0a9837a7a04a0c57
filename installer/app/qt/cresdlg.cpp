/*
 * Shows the summary with two buttons and reports the choice through detailswanted_, a reference to
 * the caller's int that must outlive the dialog. Each way out stores its value before the dialog
 * ends, so the caller reads that int after exec() and can ignore the dialog code.
 */
#include "installer/app/qt/cresdlg.h"

#include "installer/app/qt/ansiqt.h"
#include "ui_certinstallerresdlg.h"

#include <QLabel>
#include <QPushButton>

CResDlg::CResDlg(const std::string &summary, int &detailswanted, QWidget *parent)
    : QDialog(parent), ui_(new Ui::CResDlg), detailswanted_(detailswanted)
{
    loadinstallerresources();
    ui_->setupUi(this);
    setWindowIcon(QIcon(":/certinstaller/certinstaller.png"));
    summary_ = new QLabel(widen(summary), this);
    summary_->setObjectName("summaryText");
    // QRect takes both corners as inside it: 447 by 40 pixels.
    summary_->setGeometry(QRect(QPoint(10, 20), QPoint(456, 59)));
    summary_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    summary_->setWordWrap(true);
    connect(ui_->detailsButton, &QPushButton::clicked, this, [this] {
        detailswanted_ = 1;
        accept();
    });
    connect(ui_->okButton, &QPushButton::clicked, this, [this] {
        detailswanted_ = 0;
        accept();
    });
}

CResDlg::~CResDlg()
{
    delete ui_;
}

void CResDlg::reject()
{
    // Escape and the close button act as "ОК".
    detailswanted_ = 0;
    QDialog::reject();
}
