// The main dialog: PIN, account number, "Выполнить" runs the installation, "Выход" leaves.
#pragma once

#include "installer/app/core/installprocedure.h"

#include <QDialog>
#include <memory>
#include <string>

namespace Ui {
class CcertinstallerDlg;
}
class QComboBox;
class installerui;

class CcertinstallerDlg : public QDialog {
    Q_OBJECT
public:
    // commandline: the program's arguments joined with blanks, Windows-1251 as given.
    // makeapi builds each run's API object; by default the real client of the local port.
    explicit CcertinstallerDlg(std::string commandline, QWidget *parent = nullptr, apifactory makeapi = {});
    ~CcertinstallerDlg() override;

    const installtexts &texts() const { return texts_; }

private:
    void createaccountlist();
    void createaboutaction();
    void execute();
    void about();

    Ui::CcertinstallerDlg *ui_;
    QComboBox *account_ = nullptr;
    std::string commandline_;
    apifactory makeapi_;
    std::unique_ptr<installerui> userinterface_;
    installtexts texts_;
};
