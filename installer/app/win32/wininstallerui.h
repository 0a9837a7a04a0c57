// The installation procedure's user interface as Win32 windows: message boxes over the main
// dialog, and the two results dialogs.
#pragma once

#include "installer/app/core/installerui.h"

#include <windows.h>

class wininstallerui : public installerui {
public:
    explicit wininstallerui(HWND owner) : owner_(owner) {}
    void message(const std::string &text) override;
    bool shortresults(const std::string &summary) override;
    bool detailedresults(const std::string &summary, const std::string &details) override;

private:
    HWND owner_;
};
