#include "gateway/token/readerlist.h"

#include "common/pcsc.h"

#include <cstring>

long readerlist::fetch(intptr_t context)
{
    // Two terminators past what the service may fill: a list that arrives without its
    // own still ends inside the buffer.
    DWORD filled = sizeof names - 2;
    LONG rc = SCardListReaders(static_cast<SCARDCONTEXT>(context), nullptr, names, &filled);
    length = rc == SCARD_S_SUCCESS && filled <= sizeof names - 2 ? filled : 0;
    names[length] = 0;
    names[length + 1] = 0;
    return rc;
}

const char *readerlist::next(std::size_t &at) const
{
    if (at >= length || names[at] == 0)
        return nullptr;
    const char *name = names + at;
    at += strnlen(name, length - at) + 1;
    return name;
}
