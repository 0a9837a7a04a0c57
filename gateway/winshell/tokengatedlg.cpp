#include "gateway/winshell/tokengatedlg.h"

#include "common/win32ui/messagebox.h"
#include "gateway/shellcore/notices.h"
#include "gateway/shellcore/removal.h"
#include "gateway/shellcore/tooltip.h"
#include "gateway/token/gatesettings.h"
#include "gateway/winshell/aboutdlg.h"
#include "gateway/winshell/browser.h"
#include "gateway/winshell/proxysetupdlg.h"
#include "gateway/winshell/readernotify.h"

#include "resource.h"

#include <iterator>
#include <utility>

namespace {

// The menu resource's commands and what they do; the texts are the resource's.
struct traycommandid {
    int id;
    traycommand command;
};
constexpr traycommandid TRAY_COMMAND_IDS[] = {
    {ID_TRAY_OPEN, traycommand::OPEN},
    {ID_TRAY_PROXY, traycommand::PROXY},
    {ID_TRAY_EXIT, traycommand::EXIT},
};
static_assert(std::size(TRAY_COMMAND_IDS) == std::size(TRAY_MENU));

HICON loadprogramicon(int metricx, int metricy)
{
    return static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDR_MAINFRAME), IMAGE_ICON,
                                         GetSystemMetrics(metricx), GetSystemMetrics(metricy), LR_DEFAULTCOLOR));
}

// After the token has gone: how long the tray's balloon stays readable before the icon
// goes with the program.
constexpr UINT_PTR EXIT_TIMER = 1235;
constexpr UINT BALLOON_READ_MS = 6000;

} // namespace

CtokengateDlg::CtokengateDlg(tokenlink &token, std::function<void()> stopserving, bool watchreaders)
    : dialog(IDD_TOKENGATE_DIALOG), device(token), stopnetworkthread(std::move(stopserving)),
      watching(watchreaders), watcher([this] { queueremoval(); })
{
}

CtokengateDlg::~CtokengateDlg()
{
    // No removal may be queued to a window that is going.
    watcher.stop();
    if (bigicon != nullptr)
        DestroyIcon(bigicon);
    if (smallicon != nullptr)
        DestroyIcon(smallicon);
}

void CtokengateDlg::startwatching()
{
    if (watching && !watcherstarted) {
        watcherstarted = true;
        watcher.start();
    }
}

bool CtokengateDlg::oninit()
{
    addaboutentry();
    bigicon = loadprogramicon(SM_CXICON, SM_CYICON);
    smallicon = loadprogramicon(SM_CXSMICON, SM_CYSMICON);
    SendMessageW(handle(), WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(bigicon));
    SendMessageW(handle(), WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(smallicon));

    // Without a tray yet (a log-on start before Explorer) the icon comes with TaskbarCreated.
    icon.add(handle(), smallicon, initialtooltip());
    updatetooltip();
    readernotes = watchreaderclass(handle());
    startwatching();
    // A removal reported before the window existed is handled now.
    removaltarget.store(handle());
    if (removalqueued.load())
        PostMessageW(handle(), WM_READERGONE, 0, 0);

    ShowWindow(handle(), SW_MINIMIZE);
    SetTimer(handle(), HIDE_TIMER, HIDE_AFTER_MS, nullptr);
    return true;
}

void CtokengateDlg::addaboutentry()
{
    HMENU system = GetSystemMenu(handle(), FALSE);
    wchar_t text[64] = {};
    if (system == nullptr || LoadStringW(GetModuleHandleW(nullptr), IDS_ABOUTBOX, text, 64) <= 0)
        return;
    AppendMenuW(system, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(system, MF_STRING, IDM_ABOUTBOX, text);
}

void CtokengateDlg::ondestroy()
{
    removaltarget.store(nullptr);
    watcher.stop();
    KillTimer(handle(), HIDE_TIMER);
    KillTimer(handle(), EXIT_TIMER);
    if (readernotes != nullptr)
        UnregisterDeviceNotification(readernotes);
    readernotes = nullptr;
    icon.remove();
}

void CtokengateDlg::updatetooltip()
{
    gatesettings settings;
    readgatesettings(settings);
    icon.settip(formattooltip(settings.proxytext));
}

bool CtokengateDlg::oncommand(int id, int code)
{
    for (const traycommandid &entry : TRAY_COMMAND_IDS)
        if (entry.id == id) {
            runcommand(entry.command);
            return true;
        }
    return dialog::oncommand(id, code);
}

bool CtokengateDlg::onmessage(UINT message, WPARAM wparam, LPARAM lparam, LRESULT &result)
{
    switch (message) {
    case WM_TIMER:
        if (wparam == EXIT_TIMER) {
            KillTimer(handle(), EXIT_TIMER);
            exitprogram();
            return true;
        }
        if (wparam != HIDE_TIMER)
            return false;
        KillTimer(handle(), HIDE_TIMER);
        ShowWindow(handle(), SW_HIDE);
        return true;
    case WM_SYSCOMMAND:
        if ((wparam & 0xFFF0) == IDM_ABOUTBOX) {
            showabout();
            return true;
        }
        if ((wparam & 0xFFF0) == SC_MINIMIZE) {
            ShowWindow(handle(), SW_MINIMIZE);
            ShowWindow(handle(), SW_HIDE);
            return true;
        }
        return false;
    case TRAY_CALLBACK:
        ontrayclick(static_cast<UINT>(LOWORD(lparam)));
        return true;
    case WM_DEVICECHANGE:
        if (isreaderremoval(wparam, lparam))
            readerremoved();
        result = TRUE;
        return true;
    case WM_READERGONE:
        removalqueued.store(false);
        readerremoved();
        return true;
    default:
        if (message == trayicon::taskbarcreated()) {
            icon.readd();
            return true;
        }
        return false;
    }
}

void CtokengateDlg::ontrayclick(UINT mouse)
{
    // Windows reports a double click as such: a single one opens nothing.
    if (mouse == WM_LBUTTONDBLCLK && clickopens(trayclick::DOUBLECLICK, false))
        runcommand(traycommand::OPEN);
    else if (mouse == WM_RBUTTONUP)
        showtraymenu();
}

void CtokengateDlg::showtraymenu()
{
    HMENU menu = LoadMenuW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDR_TRAYMENU));
    if (menu == nullptr)
        return;
    POINT at{};
    GetCursorPos(&at);
    // The window in front, so that a click elsewhere closes the menu; the empty message
    // after it lets the menu close at once the next time (a known quirk of tray menus).
    SetForegroundWindow(handle());
    TrackPopupMenu(GetSubMenu(menu, 0), TPM_RIGHTBUTTON, at.x, at.y, 0, handle(), nullptr);
    PostMessageW(handle(), WM_NULL, 0, 0);
    DestroyMenu(menu);
}

void CtokengateDlg::runcommand(traycommand command)
{
    switch (command) {
    case traycommand::OPEN:
        openshortcut();
        break;
    case traycommand::PROXY:
        runproxysetup();
        break;
    case traycommand::EXIT:
        exitprogram();
        break;
    }
}

void CtokengateDlg::openshortcut()
{
    std::u16string problem = openstartpage();
    if (!problem.empty())
        win32ui::messagebox(proxydialog != nullptr ? proxydialog->handle() : nullptr, problem,
                            MB_OK | MB_ICONEXCLAMATION);
}

void CtokengateDlg::runproxysetup()
{
    // The tray menu stays usable while the dialog runs: a second request brings it forward.
    if (proxydialog != nullptr) {
        SetForegroundWindow(proxydialog->handle());
        return;
    }
    CProxySetupDlg setup(device);
    proxydialog = &setup;
    INT_PTR result = setup.runmodal(handle());
    proxydialog = nullptr;
    if (result == IDOK)
        updatetooltip();
}

void CtokengateDlg::showabout()
{
    CAboutDlg box;
    box.runmodal(handle());
}

void CtokengateDlg::exitprogram()
{
    if (proxydialog != nullptr)
        proxydialog->end(IDCANCEL);
    end(IDOK);
}

void CtokengateDlg::queueremoval()
{
    // Several events in a burst cost one presence check.
    if (removalqueued.exchange(true))
        return;
    if (HWND target = removaltarget.load())
        PostMessageW(target, WM_READERGONE, 0, 0);
}

void CtokengateDlg::readerremoved()
{
    if (!removalends(device, networkstopped))
        return; // another reader or card went away, or the token has already been let go
    if (stopnetworkthread)
        stopnetworkthread();
    networkstopped = true;
    // The icon is about to vanish: its balloon says why, and stays a moment to be read.
    shellnotice notice = tokenremovednotice();
    if (icon.balloon(notice.summary, notice.body)) {
        SetTimer(handle(), EXIT_TIMER, BALLOON_READ_MS, nullptr);
        return;
    }
    exitprogram();
}
