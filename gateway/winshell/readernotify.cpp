#include "gateway/winshell/readernotify.h"

#include <dbt.h>

#include <cstddef>
#include <cstring>

const GUID SMARTCARD_READER_CLASS = {0x50DD5230, 0xBA8A, 0x11D1, {0xBF, 0x5D, 0x00, 0x00, 0xF8, 0x05, 0xF5, 0x30}};

HDEVNOTIFY watchreaderclass(HWND window)
{
    DEV_BROADCAST_DEVICEINTERFACE_W filter{};
    filter.dbcc_size = sizeof filter;
    filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    filter.dbcc_classguid = SMARTCARD_READER_CLASS;
    return RegisterDeviceNotificationW(window, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
}

bool isreaderremoval(WPARAM event, LPARAM lparam)
{
    if (event != DBT_DEVICEREMOVECOMPLETE || lparam == 0)
        return false;
    const auto *header = reinterpret_cast<const DEV_BROADCAST_HDR *>(lparam);
    if (header->dbch_devicetype != DBT_DEVTYP_DEVICEINTERFACE ||
        header->dbch_size < offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name))
        return false;
    const auto *device = reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE_W *>(lparam);
    return std::memcmp(&device->dbcc_classguid, &SMARTCARD_READER_CLASS, sizeof(GUID)) == 0;
}
