#include "installer/app/qt/ccertinstallerdlg.h"

#include "common/codepage.h"
#include "installer/api/lumekotlsapi.h"
#include "installer/app/qt/ansiqt.h"
#include "installer/app/qt/caboutdlg.h"
#include "installer/app/qt/qtinstallerui.h"
#include "ui_certinstallerdlg.h"

#include <QAction>
#include <QComboBox>
#include <QPushButton>
#include <string.h> // explicit_bzero

CcertinstallerDlg::CcertinstallerDlg(std::string commandline, QWidget *parent, apifactory makeapi)
    : QDialog(parent), ui_(new Ui::CcertinstallerDlg), commandline_(std::move(commandline)),
      makeapi_(std::move(makeapi)), userinterface_(std::make_unique<qtinstallerui>(this))
{
    if (!makeapi_)
        makeapi_ = [] { return std::unique_ptr<TokenWebApi>(new LumekoTlsApi()); };
    loadinstallerresources();
    ui_->setupUi(this);
    setWindowIcon(QIcon(":/certinstaller/certinstaller.png"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    createaccountlist();
    createaboutaction();
    connect(ui_->executeButton, &QPushButton::clicked, this, [this] { execute(); });
    connect(ui_->exitButton, &QPushButton::clicked, this, &QDialog::reject);
    // The PIN is what the user types first; Enter still presses "Выполнить".
    ui_->pinEdit->setFocus();
}

CcertinstallerDlg::~CcertinstallerDlg()
{
    delete ui_;
}

void CcertinstallerDlg::createaccountlist()
{
    // Beside its label, below the PIN, left-aligned with it; nothing chosen, so an untouched
    // list sends account 0.
    account_ = new QComboBox(this);
    account_->setObjectName("accountList");
    account_->setGeometry(215, 130, 50, 22);
    account_->setMaxVisibleItems(5);
    account_->setFont(ui_->pinEdit->font());
    for (const char *item : {"1", "2", "3", "4", "5"})
        account_->addItem(QString::fromLatin1(item));
    account_->setCurrentIndex(-1);
    account_->setFocusPolicy(Qt::ClickFocus);
}

void CcertinstallerDlg::createaboutaction()
{
    // Qt windows have no system menu to extend: the about item lives in the dialog's
    // context menu (right click) and on F1, where Linux users look for it.
    auto *action = new QAction(widen(std::string(cp1251::lit<"&О проекте certinstaller...">.view())), this);
    action->setObjectName("aboutAction");
    action->setShortcut(QKeySequence(Qt::Key_F1));
    connect(action, &QAction::triggered, this, [this] { about(); });
    addAction(action);
    setContextMenuPolicy(Qt::ActionsContextMenu);
}

void CcertinstallerDlg::about()
{
    CAboutDlg dialog(this);
    dialog.exec();
}

void CcertinstallerDlg::execute()
{
    installinputs inputs;
    inputs.pin = narrow(ui_->pinEdit->text());
    inputs.account = account_->currentIndex() + 1;
    inputs.commandline = commandline_;
    runend end = runinstallation(inputs, makeapi_, *userinterface_, texts_);
    // The PIN is not kept once the login is done: our copy is overwritten, and the field is
    // emptied by setText, which also drops the edit's undo history (clear() would keep it).
    explicit_bzero(inputs.pin.data(), inputs.pin.size());
    ui_->pinEdit->setText(QString());
    if (end == runend::CLOSE)
        reject();
}
