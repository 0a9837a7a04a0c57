/*
 * Shows the summary with the full details and reports through goback_, a reference to the caller's
 * int that must outlive the dialog, whether to return to the short view. Each way out sets it
 * before closing, while the copy button leaves the dialog open.
 */
#include "installer/app/qt/cresdlg2.h"

#include "installer/app/qt/ansiqt.h"
#include "ui_certinstallerresdlg2.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>

CResDlg2::CResDlg2(const std::string &summary, const std::string &details, int &goback, QWidget *parent)
    : QDialog(parent), ui_(new Ui::CResDlg2), detailstext_(details), goback_(goback)
{
    loadinstallerresources();
    ui_->setupUi(this);
    setWindowIcon(QIcon(":/certinstaller/certinstaller.png"));
    summary_ = new QLabel(widen(summary), this);
    summary_->setObjectName("summaryText");
    summary_->setGeometry(QRect(QPoint(10, 20), QPoint(720, 59)));
    summary_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    summary_->setWordWrap(true);
    // Text beyond the control is not shown: the copy button is how the whole text leaves.
    details_ = new QLabel(widen(details), this);
    details_->setObjectName("detailsText");
    // Both corners belong to the rectangle, so it is 711 wide (720 - 10 + 1) and 231 high.
    details_->setGeometry(QRect(QPoint(10, 120), QPoint(720, 350)));
    details_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    details_->setWordWrap(true);
    connect(ui_->lessButton, &QPushButton::clicked, this, [this] {
        goback_ = 1;
        accept();
    });
    connect(ui_->okButton, &QPushButton::clicked, this, [this] {
        goback_ = 0;
        // The base version is called directly because goback_ is already set; the caller reads
        // goback_, not the dialog code.
        QDialog::reject();
    });
    connect(ui_->copyButton, &QPushButton::clicked, this, [this] { copydetails(); });
}

CResDlg2::~CResDlg2()
{
    delete ui_;
}

void CResDlg2::reject()
{
    goback_ = 0;
    QDialog::reject();
}

void CResDlg2::copydetails()
{
    // Exactly the details text, as Unicode; the summary stays out.
    QGuiApplication::clipboard()->setText(widen(detailstext_));
}
