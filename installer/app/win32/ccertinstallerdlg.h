// The main dialog: PIN, account number, "Выполнить" runs the installation, "Выход" leaves.
#pragma once

#include "installer/app/core/installprocedure.h"
#include "installer/app/win32/dialogbase.h"

#include <memory>
#include <string>

class CcertinstallerDlg : public dialogbase {
public:
    // commandline: the program's command line after its name, Windows-1251. makeapi builds
    // each run's API object (the application object gives the real client of the local port).
    CcertinstallerDlg(std::string commandline, apifactory makeapi);
    ~CcertinstallerDlg() override;

    const installtexts &texts() const { return texts_; }

protected:
    bool oninitdialog() override;
    bool oncommand(int id, int code, HWND control) override;
    bool onmessage(UINT message, WPARAM wparam, LPARAM lparam, INT_PTR &result) override;

private:
    void addaboutitem();
    void createaccountlist();
    void execute();
    void paintminimised();

    HICON icon_ = nullptr;
    HICON smallicon_ = nullptr;
    HWND account_ = nullptr;
    std::string commandline_;
    apifactory makeapi_;
    installtexts texts_;
};
