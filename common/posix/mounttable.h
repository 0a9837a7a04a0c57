// The Linux part of common/mediaroots.h: which mount points are removable media.
#pragma once

#include "common/mediaroots.h"

#include <string_view>

// The mount points of a mount table's text that qualify, in table order (octal escapes
// such as \040 decoded).
std::vector<std::string> mediarootsfrommounts(std::string_view mounts, std::string_view user);
