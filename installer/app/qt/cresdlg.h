// The short results dialog: the summary, "Подробнее>>" and "ОК".
#pragma once

#include <QDialog>
#include <string>

namespace Ui {
class CResDlg;
}
class QLabel;

class CResDlg : public QDialog {
    Q_OBJECT
public:
    // detailswanted becomes 1 for "Подробнее>>", 0 for "ОК", Escape or the close button.
    CResDlg(const std::string &summary, int &detailswanted, QWidget *parent = nullptr);
    ~CResDlg() override;

    void reject() override;

private:
    Ui::CResDlg *ui_;
    QLabel *summary_;
    int &detailswanted_;
};
