// The roots of mounted removable media, where the token's drive is looked for: by the
// installer for the login identifier and the gateway program, by the gateway for its start
// page. One search, so both programs find the same drive.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// Replaces the probed roots with a colon-separated list of directories (tests, unusual setups).
inline constexpr const char *MEDIA_ROOTS_ENV = "CERTINSTALLER_MEDIA_ROOTS";

// The roots to probe, in order: the variable's list when it is set, else the mount points
// of /proc/self/mounts that sit directly in /media/$USER, /run/media/$USER, /media or /mnt,
// in mount-table order.
std::vector<std::string> mediaroots();

// The mount points of a mount table's text that qualify, in table order (octal escapes
// such as \040 decoded).
std::vector<std::string> mediarootsfrommounts(std::string_view mounts, std::string_view user);
