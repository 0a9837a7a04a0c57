#include "common/pcsc.h"

std::string pcscerrortext(long code)
{
    return pcsc_stringify_error(static_cast<LONG>(code));
}

const char *pcsclibraryname()
{
    return "pcsc-lite";
}

const char *pcsclibraryversion()
{
    return PCSCLITE_VERSION_NUMBER;
}
