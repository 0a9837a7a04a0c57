// The main dialog: PIN, account number, "Выполнить" runs the installation, "Выход" leaves.
#pragma once

#include "installer/app/core/installprocedure.h"
#include "common/win32ui/dialog.h"

#include <memory>
#include <string>

class CcertinstallerDlg : public win32ui::dialog {
public:
    // commandline: the program's command line after its name, Windows-1251. makeapi builds
    // each run's API object (the application object gives the real client of the local port).
    CcertinstallerDlg(std::string commandline, apifactory makeapi);
    ~CcertinstallerDlg() override;

    const installtexts &texts() const { return texts_; }

protected:
    bool oninit() override;
    bool oncommand(int id, int code) override;
    bool onmessage(UINT message, WPARAM wparam, LPARAM lparam, LRESULT &result) override;

private:
    void addaboutitem();
    void createaccountlist();
    void execute();
    std::string pin() const;
    void paintminimised();

    HICON icon_ = nullptr;
    HICON smallicon_ = nullptr;
    HWND account_ = nullptr;
    std::string commandline_;
    apifactory makeapi_;
    installtexts texts_;
};
