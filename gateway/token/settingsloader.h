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

// At start-up: the gate settings quietly, then the auxiliary ones quietly too. Logins
// outlive the gateway on the token, so a gateway started while the user is logged in must
// know the auxiliary server at once, not only after the next choice of a business system;
// before a login the token answers the read harmlessly.
void loadstartsettings(tokenlink &device);

// The same loads with the clock and the resolver given by the caller (tests). quiet = 1
// suppresses the auxiliary load's message about an unresolvable host.
void loadgatesettingswith(tokenlink &device, int quiet, time_t now, hostresolver resolve);
void loadauxsettingswith(tokenlink &device, hostresolver resolve, int quiet = 0);
void loadstartsettingswith(tokenlink &device, time_t now, hostresolver resolve);
