// One gateway per user session: an exclusive flock on a file named after the gateway's
// single-start mutex, held for the life of the process. The kernel drops the lock when the
// process ends, however it ends, so a crash never leaves a stale lock behind.
#pragma once

#include <string>

inline constexpr char INSTANCE_LOCK_NAME[] = "CorvalentTLSStart.exe-singlestart-mutex";

enum lockresult {
    LOCK_HELD,   // this process holds the lock now
    LOCK_BUSY,   // another process holds it: another gateway runs
    LOCK_FAILED, // no lock file could be made (no writable runtime directory)
};

// Where the lock file lives: $XDG_RUNTIME_DIR when it is an absolute path to a directory,
// else /tmp/tokengate-<uid>, made private to the user (0700, owned by the user, not a
// link) so that nobody else can hold or replace the lock.
std::string lockdirectory();

class instancelock {
public:
    instancelock() = default;
    ~instancelock();
    instancelock(const instancelock &) = delete;
    instancelock &operator=(const instancelock &) = delete;

    // Opens (creating) directory/name close-on-exec, so a started browser does not inherit
    // the lock, and tries to take it without waiting.
    lockresult acquire(const std::string &directory, const char *name = INSTANCE_LOCK_NAME);

    // Releases the lock (also done by the destructor).
    void release();

private:
    int fd = -1;
};
