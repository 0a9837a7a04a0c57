#include "testplace.h"

#include <cstdlib>

void setvariable(const char *name, const char *value)
{
    if (value == nullptr)
        ::unsetenv(name);
    else
        ::setenv(name, value, 1);
}
