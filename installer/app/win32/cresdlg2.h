// The detailed results dialog: summary and details, "Подробнее<<", "ОК", "Копировать в буфер".
#pragma once

#include "common/win32ui/dialog.h"

#include <string>

class CResDlg2 : public win32ui::dialog {
public:
    // goback becomes 1 for "Подробнее<<", 0 for "ОК", Escape or the close button.
    CResDlg2(const std::string &summary, const std::string &details, int &goback);

protected:
    bool oninit() override;
    bool oncommand(int id, int code) override;

private:
    std::string summary_;
    std::string details_;
    int &goback_;
};
