// A descriptor that another thread makes readable to end the loop's wait early (on Linux an
// eventfd, common/posix/wakeup.cpp; on Windows, whose select takes only sockets, a UDP
// socket on 127.0.0.1 connected to itself, common/win32/wakeup.cpp), close-on-exec (a started browser must not inherit it)
// and non-blocking (the loop drains it without ever waiting on it).
#pragma once

namespace wakeup {

// A new wake-up descriptor. Returns it, or -1 when the system refuses one.
int create();

// Makes fd readable until the next drain. Safe from any thread, any number of times;
// does nothing for fd < 0.
void signal(int fd);

// Clears every signal made so far, so the next wait sleeps again.
void drain(int fd);

} // namespace wakeup
