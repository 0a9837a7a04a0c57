// What the installation procedure shows the user. The Qt and the Win32 dialogs implement it;
// tests answer it from a script. Every text is Windows-1251.
#pragma once

#include <string>

class installerui {
public:
    virtual ~installerui() = default;
    // A modal message box with an OK button.
    virtual void message(const std::string &text) = 0;
    // The short results dialog; true when the user asked for details.
    virtual bool shortresults(const std::string &summary) = 0;
    // The detailed results dialog; true when the user asked to go back.
    virtual bool detailedresults(const std::string &summary, const std::string &details) = 0;
};
