// pcsc-lite's headers: what common/pcsc.h means by the system's PC/SC interface on Linux.
#pragma once

#include <PCSC/pcsclite.h>
#include <PCSC/winscard.h>
#include <PCSC/wintypes.h>
