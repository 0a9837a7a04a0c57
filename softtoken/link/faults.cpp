/*
 * Holds one pending fault, which set replaces and take hands to matching commands, disarming it
 * when a nonzero count has run down to zero.
 */
#include "softtoken/link/faults.h"

void faultplan::set(faultkind kind, bool anyins, uint8_t ins, uint8_t result, unsigned count)
{
    armed = kind != faultkind::none;
    any = anyins;
    target = ins;
    action.kind = kind;
    action.result = result;
    remaining = count;
}

faultaction faultplan::take(uint8_t ins)
{
    if (!armed || (!any && ins != target))
        return {};
    faultaction a = action;
    if (remaining > 0 && --remaining == 0)
        armed = false;
    return a;
}
