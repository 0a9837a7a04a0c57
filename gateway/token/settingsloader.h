// Loads the gate and auxiliary settings from the token into the process-wide record, and
// the same reads into a record of the caller's without publishing it (the diagnosis).
#pragma once

#include "gateway/token/gatesettings.h"
#include "gateway/token/settingsresolve.h"
#include "gateway/token/tokenlink.h"

#include <ctime>

// INS_GET_GATE_SETTINGS (handing the token the clock) and the gate and proxy settings.
// quiet suppresses the message about an unresolvable gate host.
void loadgatesettings(tokenlink &device, bool quiet);

// INS_GET_AUX_SETTINGS and the auxiliary settings.
void loadauxsettings(tokenlink &device);

// At start-up: the gate settings quietly, then the auxiliary ones quietly too. Logins
// outlive the gateway on the token, so a gateway started while the user is logged in must
// know the auxiliary server at once, not only after the next choice of a business system;
// before a login the token answers the read harmlessly.
void loadstartsettings(tokenlink &device);

// The same loads with the clock and the resolver given by the caller (tests). quiet
// suppresses the auxiliary load's message about an unresolvable host.
void loadgatesettingswith(tokenlink &device, bool quiet, time_t now, hostresolver resolve);
void loadauxsettingswith(tokenlink &device, hostresolver resolve, bool quiet = false);

// The reads alone: INS_GET_GATE_SETTINGS (handing the token the clock at now) or
// INS_GET_AUX_SETTINGS, its block applied to s. Nothing is resolved, published or shown.
// true when a block arrived and was taken whole; otherwise s is as it was (a transport
// failure, or a block that is malformed, which an answer without data is).
bool fetchgateblock(tokenlink &device, gatesettings &s, time_t now);
bool fetchauxblock(tokenlink &device, gatesettings &s);
void loadstartsettingswith(tokenlink &device, time_t now, hostresolver resolve);
