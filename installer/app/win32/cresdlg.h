// The short results dialog: the summary, "Подробнее>>" and "ОК".
#pragma once

#include "common/win32ui/dialog.h"

#include <string>

class CResDlg : public win32ui::dialog {
public:
    // detailswanted becomes 1 for "Подробнее>>", 0 for "ОК", Escape or the close button.
    CResDlg(const std::string &summary, int &detailswanted);

protected:
    bool oninit() override;
    bool oncommand(int id, int code) override;

private:
    std::string summary_;
    int &detailswanted_;
};
