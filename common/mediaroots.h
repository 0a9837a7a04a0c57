// The roots of mounted removable media, where the token's drive is looked for: by the
// installer for the login identifier and the gateway program, by the gateway for its start
// page. One search, so both programs find the same drive.
#pragma once

#include <string>
#include <vector>

// Replaces the probed roots with a list of directories (tests, unusual setups), separated by
// the system's path-list separator (':' on Linux, ';' on Windows, where ':' is in every
// drive root). Set but empty, it leaves no root at all.
inline constexpr const char *MEDIA_ROOTS_ENV = "CERTINSTALLER_MEDIA_ROOTS";

// The roots to probe, in order: the variable's list when it is set, else the system's
// removable media: on Linux the mount points of /proc/self/mounts that sit directly in
// /media/$USER, /run/media/$USER, /media or /mnt, in mount-table order
// (common/posix/mounttable.h); on Windows the roots ("E:\") of the removable and CD drives
// in the order "QWERTYUIOPSDFGHJKLZXCVBNM" (common/win32/drivelist.h).
std::vector<std::string> mediaroots();

