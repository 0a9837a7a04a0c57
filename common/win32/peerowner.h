// The decision behind common/peeruid.h on Windows, over rows of the TCP owner table and a
// lookup of a process's user, so that a test can feed it rows and users of its own. The
// programs reach it only through admitlocalpeer and ownlocalserver (peeruid.cpp), which
// read the system's table and the owning process's token.
#pragma once

#include "common/peeruid.h"
#include "common/win32/tcptable.h"

#include <functional>
#include <vector>

// A user's SID as bytes; empty when it could not be read.
using sidbytes = std::vector<unsigned char>;

// The owner pid of the peer's end of q: the row whose own end is q's peer and whose remote
// end is q's local side. 0 when no row names it, and for a row that has no live owner (pid
// 0, or a connection already closed: time-wait, closed, being deleted).
unsigned long peerpid(const std::vector<tcprow> &rows, const peerquad &q);

enum class peerowner {
    OURS,    // this process's user, or LocalSystem (Windows' root)
    FOREIGN, // another user, or a process whose user cannot be read (another session's)
    UNKNOWN, // no live owner in the table (yet): a connection not accepted, Wine's pid 0
};

// Whose is q's peer, given the table's rows, this process's user and userof, which reads
// the user of a pid (empty when the process cannot be opened or its token read).
peerowner judgepeer(const std::vector<tcprow> &rows, const peerquad &q, const sidbytes &own,
                    const std::function<sidbytes(unsigned long pid)> &userof);
