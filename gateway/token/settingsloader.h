// Loads the gate and auxiliary settings from the token into the process-wide record.
#pragma once

#include "gateway/token/settingsresolve.h"
#include "gateway/token/tokenlink.h"

#include <ctime>

// INS_GET_GATE_SETTINGS (handing the token the clock) and the gate and proxy settings.
// quiet = 1 suppresses the message about an unresolvable gate host.
void loadgatesettings(tokenlink &device, int quiet);

// INS_GET_AUX_SETTINGS and the auxiliary settings.
void loadauxsettings(tokenlink &device);

// The same two loads with the clock and the resolver given by the caller (tests).
void loadgatesettingswith(tokenlink &device, int quiet, time_t now, hostresolver resolve);
void loadauxsettingswith(tokenlink &device, hostresolver resolve);
