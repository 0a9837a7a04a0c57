#include "common/instancelock.h"

#include "common/win32/wintext.h"

#include <windows.h>

namespace {

// The session's namespace: one gateway per logon, however many users the computer serves.
constexpr char SESSION_NAMESPACE[] = "Local\\";

} // namespace

instancelock::~instancelock()
{
    release();
}

lockresult instancelock::acquire()
{
    return acquire(INSTANCE_LOCK_NAME, std::string());
}

lockresult instancelock::acquire(const std::string &name, const std::string &)
{
    release();
    // Not inheritable (no security attributes), so a started browser holds no copy.
    HANDLE handle = CreateMutexW(nullptr, TRUE, wintext::wide(SESSION_NAMESPACE + name).c_str());
    if (handle == nullptr)
        return lockresult::FAILED; // e.g. the name taken by another user's object we may not open
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(handle);
        return lockresult::BUSY;
    }
    mutex = handle;
    return lockresult::HELD;
}

void instancelock::drain()
{
}

void instancelock::release()
{
    if (mutex != nullptr) {
        ReleaseMutex(static_cast<HANDLE>(mutex));
        CloseHandle(static_cast<HANDLE>(mutex));
        mutex = nullptr;
    }
}
