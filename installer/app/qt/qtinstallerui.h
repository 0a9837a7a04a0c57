// The installation procedure's user interface as Qt windows: message boxes over the main
// dialog, and the two results dialogs.
#pragma once

#include "installer/app/core/installerui.h"

class QWidget;

class qtinstallerui : public installerui {
public:
    explicit qtinstallerui(QWidget *owner) : owner_(owner) {}
    void message(const std::string &text) override;
    bool shortresults(const std::string &summary) override;
    bool detailedresults(const std::string &summary, const std::string &details) override;

private:
    QWidget *owner_;
};
