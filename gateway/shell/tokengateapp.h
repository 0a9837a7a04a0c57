// The gateway program's Qt face of the start: gateway/shellcore/startsequence runs the steps
// in their order and decides what is said; this class does each step with Qt, the token
// and the network thread.
#pragma once

#include "common/instancelock.h"
#include "gateway/shellcore/startoptions.h"
#include "gateway/shellcore/startsequence.h"
#include "gateway/token/tokendevice.h"

#include <memory>

class CtokengateDlg;
class QSocketNotifier;
class quitsignals;
class shellmessages;

class CtokengateApp final : private shellface {
public:
    // Constructs the token device, which opens the PC/SC context.
    CtokengateApp();
    ~CtokengateApp();

    // Runs start-up and the main window on the user-interface thread; QApplication must
    // exist. Returns the exit code: 0 after a normal end (also when another gateway runs
    // or after the firmware-update switch), 1 when no token could be connected, 2 when
    // it cannot listen on its port (another program holds it).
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
    // What the run took that must not outlive QApplication, and the lock.
    void release();

    tokendevice device;
    instancelock lock;
    std::unique_ptr<QSocketNotifier> starts;
    std::unique_ptr<shellmessages> messages;
    std::unique_ptr<quitsignals> quitting;
    std::unique_ptr<CtokengateDlg> window;
};

// "--help", "--version" and "--diagnose" write to standard output and end: they are not a
// start, so they need no display, no lock and no QApplication. Returns the exit code, or -1
// for a mode that is a start.
int runconsolemode(startmode mode);

// Unless QT_QPA_PLATFORM chooses: Qt's offscreen platform when there is no display at all
// (neither DISPLAY nor WAYLAND_DISPLAY), else the display's platform with offscreen as the
// fallback should it not answer. Call before QApplication.
void choosedisplayplatform();
