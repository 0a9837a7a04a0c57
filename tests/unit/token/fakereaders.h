// A scripted pcscd for the reader watcher: readers with or without a card, a service that
// can stop and come back (forgetting every context it gave out), status waits that honour
// their time limit, and SCardCancel as pcsc-lite does it: a cancel reaches only a wait in
// progress and is lost when it arrives between two waits. Safe to drive from the test's
// thread while the watcher's thread waits.
#pragma once

#include <functional>
#include <string>

namespace fakereaders {

// Back to one service up with no readers, nothing counted, no hook.
void reset();
// A reader appears (with or without a card) or changes its card.
void setreader(const std::string &name, bool card);
void removereader(const std::string &name);
// pcscd stops (every wait ends with SCARD_E_NO_SERVICE, no context can be had) or starts
// again (contexts from before stay dead).
void setservice(bool up);

int establishes();       // contexts handed out so far
int opencontexts();      // handed out and not released
int cancels();           // SCardCancel calls
int droppedcancels();    // ... that found no wait in progress

// Runs on the watcher's thread inside SCardListReaders, a call the watcher makes between
// two status waits (never inside one).
void betweenwaits(std::function<void()> hook);

} // namespace fakereaders
