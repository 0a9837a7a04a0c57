// What to do about what "tokengate --diagnose" found: the same four troubles the README's
// troubleshooting section names (no token, pcscd missing, port held, lock held), so the
// report and the manual give one answer.
#pragma once

#include "gateway/shell/diagnose.h"

#include <string>

// "что делать:" and one line per trouble found (UTF-8, each ending in a line end); when
// nothing is wrong, the one line that says how to start.
std::string diagnosisadvice(const diagnosis &d);
