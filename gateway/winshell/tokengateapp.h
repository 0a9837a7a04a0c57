// The gateway program's Win32 face of the start: gateway/shellcore/startsequence runs the
// steps in their order and decides what is said; this class does each step with Win32,
// the token and the network thread.
#pragma once

#include "common/instancelock.h"
#include "gateway/shellcore/startoptions.h"
#include "gateway/shellcore/startsequence.h"
#include "gateway/token/tokendevice.h"

#include <memory>

class CtokengateDlg;
class winmessages;

class CtokengateApp final : private shellface {
public:
    // Constructs the token device, which opens the PC/SC context.
    CtokengateApp();
    ~CtokengateApp() override;

    // Runs start-up and the main window on this (the user-interface) thread. Returns the
    // exit code: 0 after a normal end (also when another gateway runs or after the
    // firmware-update switch), 1 when no token could be connected, 2 when it cannot listen
    // on its port.
    int run(startmode mode);

private:
    void prepare() override;
    std::string findbrowser() override;
    lockresult takelock() override;
    bool ask(const std::u16string &question) override;
    void notice(const std::u16string &text) override;
    void notifynotoken() override;
    void printerror(const std::string &line) override;
    bool openpage(const std::string &browser, const std::u16string &url) override;
    bool connecttoken() override;
    tokenlink &token() override;
    void disconnecttoken() override;
    void setmessages(messagesink sink) override;
    bool startserving() override;
    void stopserving() override;
    void openwindow() override;
    void pause(unsigned milliseconds) override;
    void runwindow() override;

    tokendevice device;
    instancelock lock;
    std::unique_ptr<winmessages> messages;
    std::unique_ptr<CtokengateDlg> window;
};
