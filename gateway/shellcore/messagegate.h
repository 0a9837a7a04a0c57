// Which of the cores' messages a face shows, and when: while start-up is quiet ("/silent")
// every message is dropped; a message raised off the user-interface thread is handed over
// to it, and a repeat still waiting there is not handed over twice, so a failing reload that
// runs over and over cannot stack up boxes. Safe to call from any thread; the handing over
// itself is the face's (a queued call, a posted window message).
#pragma once

#include <atomic>
#include <mutex>
#include <set>
#include <string>

class messagegate {
public:
    void setquiet(bool on) { quiet.store(on); }
    bool isquiet() const { return quiet.load(); }

    // A message raised on another thread: true when the face should hand it over (it is
    // then waiting until taken).
    bool queue(const std::string &text);
    // The handed-over message arrives on the user-interface thread: true when it is shown.
    bool take(const std::string &text);

private:
    std::atomic<bool> quiet{false};
    std::mutex lock;
    std::set<std::string> pending;
};
