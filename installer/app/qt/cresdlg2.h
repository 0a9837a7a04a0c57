// The detailed results dialog: summary and details, "Подробнее<<", "ОК", "Копировать в буфер".
#pragma once

#include <QDialog>
#include <string>

namespace Ui {
class CResDlg2;
}
class QLabel;

class CResDlg2 : public QDialog {
    Q_OBJECT
public:
    // goback becomes 1 for "Подробнее<<", 0 for "ОК", Escape or the close button.
    CResDlg2(const std::string &summary, const std::string &details, int &goback, QWidget *parent = nullptr);
    ~CResDlg2() override;

    void reject() override;

private:
    void copydetails();

    Ui::CResDlg2 *ui_;
    QLabel *summary_;
    QLabel *details_;
    std::string detailstext_;
    int &goback_;
};
