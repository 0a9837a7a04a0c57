#include "common/sysclock.h"

#include <windows.h>

namespace {

// 100-ns units from 1601 to 1970.
constexpr long long EPOCH_1970 = 116444736000000000LL;

bool filetimeof(std::time_t t, FILETIME &out)
{
    const long long ticks = static_cast<long long>(t) * 10000000LL + EPOCH_1970;
    if (t < 0 || ticks < 0)
        return false;
    out.dwLowDateTime = static_cast<DWORD>(ticks);
    out.dwHighDateTime = static_cast<DWORD>(static_cast<unsigned long long>(ticks) >> 32);
    return true;
}

long long ticksof(const FILETIME &f)
{
    return static_cast<long long>((static_cast<unsigned long long>(f.dwHighDateTime) << 32) | f.dwLowDateTime);
}

} // namespace

long utcoffsetminutes(std::time_t t)
{
    // The system's zone (the control panel's, not the C library's TZ). Its rules decide the
    // daylight question at t itself, so a time that is not now gets the offset it has under
    // this year's rules: -(Bias + DaylightBias) inside daylight time, -(Bias + StandardBias)
    // outside, as GetTimeZoneInformation gives for now.
    FILETIME utcfile{};
    SYSTEMTIME utc{}, local{};
    FILETIME localfile{};
    if (!filetimeof(t, utcfile) || !FileTimeToSystemTime(&utcfile, &utc) ||
        !SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local) || !SystemTimeToFileTime(&local, &localfile))
        return 0;
    // Whole minutes, truncated toward zero as C++ division does.
    return static_cast<long>((ticksof(localfile) - ticksof(utcfile)) / 600000000LL);
}
