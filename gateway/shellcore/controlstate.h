// What the control window (the main window on a desktop without a tray) says about the
// gateway besides the tooltip's text: whether it serves its port, whether the token answers,
// and what "Открыть" would open. Made from plain facts, so it is tested without a window.
#pragma once

#include <string>

struct controlstate {
    bool serving = false;       // the network thread listens on 127.0.0.1:28016
    bool tokenanswers = false;  // the last INS_PING was answered with 0
    std::u16string page;        // what "Открыть" opens, empty when it cannot open anything
    std::u16string pageproblem; // why not, when page is empty
};

// Three lines, Russian, one per fact.
std::u16string formatcontrolstate(const controlstate &state);
