// The short results dialog: the summary, "Подробнее>>" and "ОК".
#pragma once

#include "installer/app/win32/dialogbase.h"

#include <string>

class CResDlg : public dialogbase {
public:
    // detailswanted becomes 1 for "Подробнее>>", 0 for "ОК", Escape or the close button.
    CResDlg(const std::string &summary, int &detailswanted);

protected:
    bool oninitdialog() override;
    bool oncommand(int id, int code, HWND control) override;

private:
    std::string summary_;
    int &detailswanted_;
};
