// The PC/SC reader list: one SCardListReaders into a fixed buffer and a walk over its
// names that never reads past the bytes the service delivered, whatever they hold. The
// token link, the reader watcher and the diagnosis all list readers through this.
#pragma once

#include <cstddef>
#include <cstdint>

class readerlist {
public:
    // Lists the readers known to context (a SCARDCONTEXT). Returns the PC/SC result; on
    // any failure the list is empty. pcsc-lite serves 16 readers of at most 128 bytes
    // each, well within the buffer; a longer list is a failure, not a cut one.
    long fetch(intptr_t context);

    // The name at at and at moved past it; nullptr at the end. Start with at = 0. Every
    // name returned is zero-terminated inside the buffer.
    const char *next(std::size_t &at) const;

private:
    char names[4096 + 2] = {};
    std::size_t length = 0;
};
