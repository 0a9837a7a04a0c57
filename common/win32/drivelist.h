// The Windows part of common/mediaroots.h: which drive letters are removable media.
#pragma once

#include "common/mediaroots.h"

#include <windows.h>

#include <functional>

// The order the drives are searched in: the keyboard's letter rows, A: (a floppy) left out.
// Both programs search in it, so the token's drive one of them finds is the other's too.
inline constexpr char MEDIA_DRIVE_ORDER[] = "QWERTYUIOPSDFGHJKLZXCVBNM";

// The roots ("E:\") of the drives in present (GetLogicalDrives' mask, bit 0 = A:) whose
// type (GetDriveTypeW's answer for that root) is DRIVE_REMOVABLE or DRIVE_CDROM, in search
// order. A network drive or a fixed disk never counts: a share mapped to Q: must not supply
// a program the installer starts.
std::vector<std::string> mediarootsfromdrives(DWORD present, const std::function<UINT(char letter)> &drivetype);
