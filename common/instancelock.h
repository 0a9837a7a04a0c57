// One gateway per user, however it was started, held for the life of the process by
// something the system drops when the process ends, however it ends: a crash never leaves
// a stale lock behind, and no file or environment decides where the lock is.
//
// On Windows it is the named mutex INSTANCE_LOCK_NAME in the session's namespace (Local\):
// a mutex of that name that already exists is another gateway of this logon.
//
// On Linux, where a start from su or ssh has no session to go by, it is a Unix socket in the
// abstract namespace named for the uid (common/posix/lockplaces.h). Anybody may bind an
// abstract name, so a name held by another user must not pass for a running gateway, nor
// keep the check off: the holder listens, a second start connects and asks the kernel for
// the holder's uid. A name taken by another uid (or by a socket that does not listen) is
// worked around with an flock in a directory only this user can write.
#pragma once

#include <string>

inline constexpr char INSTANCE_LOCK_NAME[] = "CorvalentTLSStart.exe-singlestart-mutex";

enum class lockresult {
    HELD,   // this process holds the lock now
    BUSY,   // a process of this user holds it: another gateway runs
    FAILED, // no lock could be had (the name taken by another user, and on Linux no private directory)
};

class instancelock {
public:
    instancelock() = default;
    ~instancelock();
    instancelock(const instancelock &) = delete;
    instancelock &operator=(const instancelock &) = delete;

    // Takes the user's lock without waiting. Nothing of it is inherited, so a started
    // browser holds nothing.
    lockresult acquire();

    // The same with the name given (tests): the abstract socket's name and the fallback
    // directory on Linux, the mutex's name (the directory unused) on Windows.
    lockresult acquire(const std::string &name, const std::string &directory);

    // Linux: the listening socket while the abstract name is held, else -1. Second starts
    // connect to it; drain() takes and closes their connections so that they never fill its
    // queue. Windows has no such socket: -1, and drain() does nothing.
    int listener() const { return sock; }
    void drain();

    // Whether the lock is held through the fallback file (Linux, the abstract name taken).
    bool byfile() const { return fd >= 0; }

    // Releases the lock (also done by the destructor).
    void release();

private:
    lockresult bindname(const std::string &socketname);
    lockresult lockfile(const std::string &directory);

    int sock = -1;
    int fd = -1;
    [[maybe_unused]] void *mutex = nullptr; // Windows: the mutex's handle while held (Linux has none)
};
