// "О проекте certinstaller".
#pragma once

#include <QDialog>

namespace Ui {
// Declared but not defined here, so includers need not see the generated form.
class CAboutDlg;
}

class CAboutDlg : public QDialog {
    Q_OBJECT
public:
    explicit CAboutDlg(QWidget *parent = nullptr);
    ~CAboutDlg() override;

private:
    Ui::CAboutDlg *ui_;
};
