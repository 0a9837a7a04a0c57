#include "common/sysclock.h"

long utcoffsetminutes(std::time_t t)
{
    tm local{};
    if (localtime_r(&t, &local) == nullptr)
        return 0;
    // Whole minutes, truncated toward zero as C++ division does.
    return local.tm_gmtoff / 60;
}
