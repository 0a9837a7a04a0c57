// The gateway's three "socket sets" (read, write, exception) as one small type waited on
// with the system's wait (common/posix/socketwait.cpp: poll; common/win32/socketwait.cpp:
// select, whose exception set is the one place a failed connect shows). Each set holds at
// most 64 sockets and takes a socket only when it is not already in the set and the set
// has room, so callers may add freely every cycle. The bookkeeping is the same on every
// system; only the wait itself is the back end's. Linux's fd_set is never used: its
// 1024-descriptor ceiling corrupts memory in a busy process (Windows' fd_set is an array
// of 64 handles, no such hazard).
#pragma once

class socketset {
public:
    static constexpr int CAPACITY = 64;

    socketset() = default;
    ~socketset();
    socketset(const socketset &) = delete;
    socketset &operator=(const socketset &) = delete;

    enum kind { READ = 0, WRITE = 1, EXCEPT = 2 };

    // Empties all three sets. The set becomes the calling thread's current one: the set
    // that closewatched() keeps free of closed sockets (see below).
    void clear();

    // Adds fd to one set. Does nothing for fd < 0, when fd is already in that set, when the
    // set already holds CAPACITY sockets, or when CAPACITY distinct sockets are watched.
    void add(int fd, kind set);
    void addread(int fd) { add(fd, READ); }
    void addwrite(int fd) { add(fd, WRITE); }
    void addexcept(int fd) { add(fd, EXCEPT); }

    // Waits up to timeoutms for any watched socket. Returns the number of ready sockets,
    // 0 on timeout, -1 on failure (EINTR included; the caller's cycle simply ends).
    // After a wait the sets hold only ready sockets, as select() leaves its sets.
    int wait(int timeoutms);

    // Membership. Before a wait: added; after a wait: added and ready.
    // Readable covers hang-up and error, so a recv() reports them; writable likewise;
    // the exception set is an error only (a failed non-blocking connect, a reset).
    bool has(int fd, kind set) const;
    bool isread(int fd) const { return has(fd, READ); }
    bool iswrite(int fd) const { return has(fd, WRITE); }
    bool isexcept(int fd) const { return has(fd, EXCEPT); }

    // Sockets in one set.
    int count(kind set) const { return counts[set]; }

    // Drops fd from all three sets at once: before a wait it is not polled, after a wait it
    // reports nothing. A socket that later gets the same number starts with no membership.
    void forget(int fd);

    // One watched socket: fd (-1 for an entry a forgotten socket left), and bit k of
    // member: in set k before the wait, ready in set k after it.
    struct entry {
        int fd;
        unsigned char member;
    };

private:
    int find(int fd) const;
    void drop(int at);

    entry entries[CAPACITY];
    int used = 0;
    int counts[3] = {0, 0, 0};
};

// The system's wait on entries[0..used): waits up to timeoutms, then leaves in each entry's
// member only the sets it is ready in (an entry with fd -1 is skipped and ends with none).
// Returns the number of ready sockets, 0 on timeout, -1 on failure (an interruption
// included). The one platform part of the set, in the back end's socketwait.cpp.
int socketwait(socketset::entry *entries, int used, int timeoutms);

// The one way a socket that a loop watches is closed. Linux gives the lowest free number to
// the next socket at once, so a socket closed in the middle of a cycle would lend what the
// cycle's poll saw of it (an error, a hang-up) to a socket created later in the same cycle
// (a channel's connect, an accept) - which would then be closed for a fault it never had.
// closewatched forgets fd in the calling thread's current set, then closes it and sets fd
// to -1. Idempotent; with no current set (no loop on this thread) it only closes.
void closewatched(int &fd);
