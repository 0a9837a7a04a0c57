// The system's clock as the token's clock needs it.
#pragma once

#include <ctime>

// The local offset from UTC at time t in whole minutes, daylight time included; follows the
// process's time zone (TZ). 0 when the system cannot say.
long utcoffsetminutes(std::time_t t);
