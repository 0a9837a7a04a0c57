#include "gateway/shellcore/traymenu.h"

bool clickopens(trayclick click, bool statusnotifier)
{
    return click == trayclick::DOUBLECLICK || (click == trayclick::SINGLE && statusnotifier);
}
