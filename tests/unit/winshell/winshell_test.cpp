// The Windows face in-process: which WM_DEVICECHANGE is a reader leaving, the command
// line's tail the switches are compared with, and the main window over a token that keeps
// its settings: the tooltip it gives the tray, the About entry, hiding, and what a reader
// leaving does with the token present and gone.
#include "common/tokenproto.h"
#include "gateway/shellcore/tooltip.h"
#include "gateway/token/settingsloader.h"
#include "gateway/winshell/commandtail.h"
#include "gateway/winshell/readernotify.h"
#include "gateway/winshell/tokengatedlg.h"
#include "tests/wine/winshell/settingstoken.h"

#include <dbt.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>

namespace {

constexpr GUID OTHER_CLASS = {0xA5DCBF10, 0x6530, 0x11D2, {0x90, 0x1F, 0x00, 0xC0, 0x4F, 0xB9, 0x51, 0xED}};

DEV_BROADCAST_DEVICEINTERFACE_W interfacebroadcast(const GUID &type)
{
    DEV_BROADCAST_DEVICEINTERFACE_W b{};
    b.dbcc_size = sizeof b;
    b.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    b.dbcc_classguid = type;
    return b;
}

TEST(winshell, readerremovalfilter)
{
    DEV_BROADCAST_DEVICEINTERFACE_W reader = interfacebroadcast(SMARTCARD_READER_CLASS);
    DEV_BROADCAST_DEVICEINTERFACE_W other = interfacebroadcast(OTHER_CLASS);
    DEV_BROADCAST_DEVICEINTERFACE_W cut = reader;
    cut.dbcc_size = offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_classguid) + 4;
    DEV_BROADCAST_HDR volume{sizeof(DEV_BROADCAST_HDR), DBT_DEVTYP_VOLUME, 0};
    struct row {
        WPARAM event;
        const void *broadcast;
        bool removal;
        const char *why;
    } rows[] = {
        {DBT_DEVICEREMOVECOMPLETE, &reader, true, "a smart-card reader removed"},
        {DBT_DEVICEARRIVAL, &reader, false, "a reader arriving"},
        {DBT_DEVICEQUERYREMOVE, &reader, false, "a removal only asked about"},
        {DBT_DEVICEREMOVECOMPLETE, &other, false, "a device of another class"},
        {DBT_DEVICEREMOVECOMPLETE, &volume, false, "a volume, not an interface"},
        {DBT_DEVICEREMOVECOMPLETE, &cut, false, "a broadcast too short to hold its class"},
        {DBT_DEVICEREMOVECOMPLETE, nullptr, false, "no broadcast at all"},
        {DBT_DEVNODES_CHANGED, nullptr, false, "the device tree changed, nothing named"},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.why);
        EXPECT_EQ(isreaderremoval(r.event, reinterpret_cast<LPARAM>(r.broadcast)), r.removal);
    }
}

TEST(winshell, readerclassregistration)
{
    HWND window = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(window, nullptr);
    HDEVNOTIFY notes = watchreaderclass(window);
    EXPECT_NE(notes, nullptr);
    if (notes != nullptr) {
        EXPECT_TRUE(UnregisterDeviceNotification(notes));
    }
    DestroyWindow(window);
}

TEST(winshell, commandtail)
{
    struct row {
        const char16_t *commandline;
        const char16_t *tail;
        const char *why;
    } rows[] = {
        {u"tokengate.exe /silent", u"/silent", "unquoted name"},
        {u"\"C:\\Program Files\\Corvalent\\tokengate.exe\" /fwupdate", u"/fwupdate", "quoted name with blanks"},
        {u"\"E:\\tokengate.exe\"/silent", u"/silent", "a quoted name ends at its quote"},
        {u"tokengate.exe", u"", "no arguments"},
        {u"tokengate.exe   \t /SILENT", u"/SILENT", "the blanks before the switch go, the case stays"},
        {u"tokengate.exe /silent ", u"/silent ", "a trailing blank stays: the whole text is compared"},
        {u"tokengate.exe /silent extra", u"/silent extra", "the rest stays whole"},
        {u"\"E:\\unclosed.exe /silent", u"", "an unclosed quote takes everything"},
        {u"", u"", "an empty command line"},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.why);
        EXPECT_EQ(commandtail(r.commandline), r.tail);
    }
}

// Runs the thread's messages for up to ms, or until done() holds.
template <typename F>
bool pumpuntil(F done, DWORD ms)
{
    DWORD start = GetTickCount();
    while (!done()) {
        if (GetTickCount() - start > ms)
            return false;
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        Sleep(10);
    }
    return true;
}

std::size_t pings(settingstoken &token)
{
    std::vector<uint8_t> sent = token.sentcommands();
    return static_cast<std::size_t>(std::count(sent.begin(), sent.end(), INS_PING));
}

class mainwindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        loadgatesettings(token, true);
        ASSERT_NE(window.create(nullptr), nullptr);
    }

    void removereader(const GUID &type)
    {
        DEV_BROADCAST_DEVICEINTERFACE_W b = interfacebroadcast(type);
        SendMessageW(window.handle(), WM_DEVICECHANGE, DBT_DEVICEREMOVECOMPLETE, reinterpret_cast<LPARAM>(&b));
    }

    settingstoken token{"10.0.0.5:3128;login:password"};
    int stops = 0;
    CtokengateDlg window{token, [this] { ++stops; }, false};
};

TEST_F(mainwindow, tooltipfromthetoken)
{
    EXPECT_EQ(window.tray().tip(), formattooltip("10.0.0.5:3128"));
    EXPECT_EQ(window.tray().tip(), u"Corvalent TLS 1.1\n\nHTTPS прокси: 10.0.0.5:3128");
}

TEST_F(mainwindow, aboutentryandhiding)
{
    HMENU system = GetSystemMenu(window.handle(), FALSE);
    ASSERT_NE(system, nullptr);
    int last = GetMenuItemCount(system) - 1;
    ASSERT_GE(last, 1);
    EXPECT_EQ(GetMenuItemID(system, last), 16u);
    wchar_t text[64] = {};
    GetMenuStringW(system, static_cast<UINT>(last), text, 64, MF_BYPOSITION);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t *>(text)), u"&About tokengate...");
    EXPECT_EQ(GetMenuState(system, static_cast<UINT>(last - 1), MF_BYPOSITION) & MF_SEPARATOR, static_cast<UINT>(MF_SEPARATOR));
    // Shown minimised at first, hidden for good after half a second.
    EXPECT_TRUE(IsIconic(window.handle()));
    EXPECT_TRUE(pumpuntil([&] { return !IsWindowVisible(window.handle()); }, 3000));
}

TEST_F(mainwindow, minimisinghidesatonce)
{
    ASSERT_TRUE(IsWindowVisible(window.handle()));
    SendMessageW(window.handle(), WM_SYSCOMMAND, SC_MINIMIZE, 0);
    EXPECT_FALSE(IsWindowVisible(window.handle()));
}

TEST_F(mainwindow, anotherreaderleaves)
{
    // Another class: not even a question to the token.
    removereader(OTHER_CLASS);
    EXPECT_EQ(pings(token), 0u);
    // A reader, but the token still answers: one INS_PING, and the gateway runs on.
    removereader(SMARTCARD_READER_CLASS);
    EXPECT_EQ(pings(token), 1u);
    EXPECT_EQ(stops, 0);
    EXPECT_NE(window.handle(), nullptr);
    EXPECT_FALSE(window.stoppednetwork());
}

TEST_F(mainwindow, thetokenleaves)
{
    token.presentresult = TOKEN_TRANSPORT_FAILURE;
    removereader(SMARTCARD_READER_CLASS);
    EXPECT_EQ(pings(token), 1u);
    EXPECT_EQ(stops, 1);
    EXPECT_TRUE(window.stoppednetwork());
    // The window ends (after the tray's balloon has been readable, when there is a tray).
    EXPECT_TRUE(pumpuntil([&] { return window.handle() == nullptr; }, 10000));
    // Once ended nothing asks the token again.
    EXPECT_EQ(stops, 1);
}

TEST_F(mainwindow, thetokenleavesafterthewatchersaid)
{
    // The reader watcher's report arrives as a posted message: the same check.
    token.presentresult = TOKEN_TRANSPORT_FAILURE;
    PostMessageW(window.handle(), WM_READERGONE, 0, 0);
    EXPECT_TRUE(pumpuntil([&] { return stops == 1; }, 3000));
    EXPECT_EQ(pings(token), 1u);
}

} // namespace
