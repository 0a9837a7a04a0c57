// Where the Linux back end of common/instancelock.h puts the lock.
#pragma once

#include "common/instancelock.h"

#include <cstdint>
#include <string>

// The abstract socket's name (without its leading zero byte) for a uid.
std::string locksocketname(std::uint32_t uid);

// The directory for the fallback lock file: /run/user/<uid> when it is a real directory
// owned by the user and closed to others, else /tmp/tokengate-<uid> created or found the
// same way. Empty when neither qualifies.
std::string lockdirectory();
