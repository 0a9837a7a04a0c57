// One gateway per user, however it was started (from the session, from su or ssh without
// XDG_RUNTIME_DIR): a Unix socket in the abstract namespace named for the uid, bound for the
// life of the process. The kernel drops the name when the process ends, however it ends,
// so a crash never leaves a stale lock behind, and no file or environment decides where
// the lock is.
//
// Anybody may bind an abstract name, so a name held by another user must not pass for a
// running gateway, nor keep the check off: the holder listens, a second start connects
// and asks the kernel for the holder's uid. A name taken by another uid (or by a socket
// that does not listen) is worked around with an flock in a directory only this user can
// write: /run/user/<uid> when it is the user's own, else /tmp/tokengate-<uid> when it is.
#pragma once

#include <cstdint>
#include <string>

inline constexpr char INSTANCE_LOCK_NAME[] = "CorvalentTLSStart.exe-singlestart-mutex";

enum class lockresult {
    HELD,   // this process holds the lock now
    BUSY,   // a process of this user holds it: another gateway runs
    FAILED, // no lock could be had (the name taken by another user and no private directory)
};

// The abstract socket's name (without its leading zero byte) for a uid.
std::string locksocketname(std::uint32_t uid);

// The directory for the fallback lock file: /run/user/<uid> when it is a real directory
// owned by the user and closed to others, else /tmp/tokengate-<uid> created or found the
// same way. Empty when neither qualifies.
std::string lockdirectory();

class instancelock {
public:
    instancelock() = default;
    ~instancelock();
    instancelock(const instancelock &) = delete;
    instancelock &operator=(const instancelock &) = delete;

    // Takes the user's lock without waiting. Every descriptor is close-on-exec, so a
    // started browser holds nothing.
    lockresult acquire();

    // The same with the name and fallback directory given (tests).
    lockresult acquire(const std::string &socketname, const std::string &directory);

    // The listening socket while the abstract name is held, else -1. Second starts connect
    // to it; drain() takes and closes their connections so that they never fill its queue.
    int listener() const { return sock; }
    void drain();

    // Whether the lock is held through the fallback file (the abstract name was taken).
    bool byfile() const { return fd >= 0; }

    // Releases the lock (also done by the destructor).
    void release();

private:
    lockresult bindname(const std::string &socketname);
    lockresult lockfile(const std::string &directory);

    int sock = -1;
    int fd = -1;
};
