#include "testplace.h"

#include <windows.h>

void setvariable(const char *name, const char *value)
{
    SetEnvironmentVariableA(name, value);
}
