#include "gateway/shellcore/traymenu.h"

bool clickopens(trayclick click, bool statusnotifier)
{
    return click == trayclick::DOUBLE || (click == trayclick::SINGLE && statusnotifier);
}
