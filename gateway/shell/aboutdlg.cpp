#include "gateway/shell/aboutdlg.h"

#include "gateway/shell/appicon.h"
#include "ui_tokengateabout.h"

#include <QIcon>

CAboutDlg::CAboutDlg(QWidget *parent) : QDialog(parent), ui(std::make_unique<Ui::CAboutDlg>())
{
    ui->setupUi(this);
    QIcon icon = programicon();
    setWindowIcon(icon);
    ui->icon->setPixmap(icon.pixmap(48, 48));
}

CAboutDlg::~CAboutDlg() = default;
