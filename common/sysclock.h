// The system's clock as the token's clock needs it.
#pragma once

#include <ctime>

// The local offset from UTC at time t in whole minutes, daylight time included; follows the
// process's time zone (Linux: TZ; Windows: the system's zone, whose present rules also decide
// a t that is not now). 0 when the system cannot say.
long utcoffsetminutes(std::time_t t);
