// How the cores' messages reach the user in the Windows tray program. On the user-interface
// thread a message is a modal box at once; from any other thread (the network thread) it is
// posted to the user-interface thread's hidden message window and the caller goes on at
// once: the network loop never waits for a person. What is dropped or not posted twice is
// gateway/shellcore/messagegate's.
#pragma once

#include "gateway/shellcore/messagegate.h"
#include "gateway/token/usermessages.h"

#include <windows.h>

class winmessages final : public usermessages {
public:
    // Made on the user-interface thread, whose message loop (any modal loop included) then
    // delivers the posted messages.
    winmessages();
    ~winmessages() override;
    winmessages(const winmessages &) = delete;
    winmessages &operator=(const winmessages &) = delete;

    void show(const char *text) override;
    // Drops every message while set (start-up under "/silent").
    void setquiet(bool on) { gate.setquiet(on); }

private:
    static LRESULT CALLBACK procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);

    messagegate gate;
    DWORD uithread;
    HWND window = nullptr;
};
