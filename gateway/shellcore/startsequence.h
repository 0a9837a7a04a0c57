// The gateway program's start-up in its fixed order, and what it says when a step ends the
// start. The steps that need the desktop, the token or the network thread are the face's
// (shellface); the order, the choice of message and the exit code are decided here once,
// for every face.
#pragma once

#include "common/instancelock.h"
#include "gateway/shellcore/startoptions.h"

#include <string>

class tokenlink;

// Exit codes of a start.
inline constexpr int START_ENDED = 0;   // a normal end, another gateway runs, or /fwupdate done
inline constexpr int START_NOTOKEN = 1; // no token could be connected
inline constexpr int START_NOPORT = 2;  // the port is held by another program

// Before the start page opens the listener is given a moment to come up.
inline constexpr unsigned START_PAGE_DELAY_MS = 1000;

// How the cores' messages reach the user while the start runs.
enum class messagesink {
    NONE,  // no sink of the face's: standard error
    QUIET, // the face's sink, dropping every message ("/silent" start-up)
    SHOWN, // the face's sink, showing them
};

// What a face does for the start. Each call is made on the user-interface thread.
class shellface {
public:
    virtual ~shellface() = default;

    // The toolkit made ready (language, the program's name on the desktop).
    virtual void prepare() = 0;
    // The program to open pages with (a path in the system's encoding), empty when none.
    virtual std::string findbrowser() = 0;
    // Takes the single-instance lock and keeps it (and answers second starts) for the run.
    virtual lockresult takelock() = 0;
    // A modal Yes/No question, Yes the default; true for Yes.
    virtual bool ask(const std::u16string &question) = 0;
    // A modal message with OK.
    virtual void notice(const std::u16string &text) = 0;
    // A "/silent" start found no token: the desktop's notification, no box.
    virtual void notifynotoken() = 0;
    // One line (UTF-8, with its line end) where a script that started the program reads it.
    virtual void printerror(const std::string &line) = 0;
    // Starts browser with url; false when it did not start.
    virtual bool openpage(const std::string &browser, const std::u16string &url) = 0;

    // The token: connected, reached, let go.
    virtual bool connecttoken() = 0;
    virtual tokenlink &token() = 0;
    virtual void disconnecttoken() = 0;

    virtual void setmessages(messagesink sink) = 0;
    // Settings, channels and the network thread; false when the port cannot be listened on.
    virtual bool startserving() = 0;
    virtual void stopserving() = 0;

    // The main window made, watching readers and cards (a token pulled before the window
    // runs is not missed).
    virtual void openwindow() = 0;
    virtual void pause(unsigned milliseconds) = 0;
    // The main window until the user ends the program or the token goes away.
    virtual void runwindow() = 0;
};

// Runs the start for mode (one that is a start: NORMAL, SILENT or FWUPDATE); returns the
// exit code. What the face took is its own to release afterwards, whichever step ended it.
int runstart(shellface &face, startmode mode);

// The texts the start shows.
std::u16string alreadyrunningquestion();
std::u16string nodevicemessage();
// Who holds the gateway's port (looked up now), or that it cannot be listened on, and that
// the program ends.
std::u16string portheldmessage();
