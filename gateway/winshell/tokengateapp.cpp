#include "gateway/winshell/tokengateapp.h"

#include "common/win32ui/messagebox.h"
#include "gateway/engine/network.h"
#include "gateway/engine/wiring.h"
#include "gateway/shellcore/notices.h"
#include "gateway/shellcore/shelltext.h"
#include "gateway/shellcore/tooltip.h"
#include "gateway/winshell/browser.h"
#include "gateway/winshell/console.h"
#include "gateway/winshell/tokengatedlg.h"
#include "gateway/winshell/trayicon.h"
#include "gateway/winshell/winmessages.h"

#include "resource.h"

#include <windows.h>

#include <commctrl.h>

namespace {

// How long the "/silent" start's balloon about the missing token stays before the program
// ends and takes its icon with it.
constexpr DWORD NOTOKEN_BALLOON_MS = 6000;

} // namespace

CtokengateApp::CtokengateApp() = default;

CtokengateApp::~CtokengateApp()
{
    window.reset();
    setusermessages(nullptr);
    messages.reset();
}

int CtokengateApp::run(startmode mode)
{
    int code = runstart(*this, mode);
    window.reset();
    lock.release();
    return code;
}

void CtokengateApp::prepare()
{
    // The manifest asks for common controls 6: they register their classes here.
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES};
    InitCommonControlsEx(&controls);
}

std::string CtokengateApp::findbrowser()
{
    return ::findbrowser();
}

lockresult CtokengateApp::takelock()
{
    return lock.acquire();
}

bool CtokengateApp::ask(const std::u16string &question)
{
    return win32ui::messagebox(nullptr, question, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON1) == IDYES;
}

void CtokengateApp::notice(const std::u16string &text)
{
    win32ui::messagebox(nullptr, text, MB_OK | MB_ICONEXCLAMATION);
}

void CtokengateApp::notifynotoken()
{
    // A "/silent" start promised no box; the login must still learn that no gateway runs:
    // the tray's balloon, for a moment, from an icon of its own.
    shellnotice notice = notokenatstartnotice();
    writeerror("tokengate: " + u16toutf8(notice.summary) + ": " + u16toutf8(notice.body) + "\n");
    HWND owner = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                 GetModuleHandleW(nullptr), nullptr);
    if (owner == nullptr)
        return;
    {
        trayicon icon;
        HICON image = static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDR_MAINFRAME), IMAGE_ICON,
                                                    GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), 0));
        if (icon.add(owner, image, initialtooltip()) && icon.balloon(notice.summary, notice.body))
            Sleep(NOTOKEN_BALLOON_MS);
        if (image != nullptr)
            DestroyIcon(image);
    }
    DestroyWindow(owner);
}

void CtokengateApp::printerror(const std::string &line)
{
    writeerror(line);
}

bool CtokengateApp::openpage(const std::string &browser, const std::u16string &url)
{
    return openinbrowser(browser, url);
}

bool CtokengateApp::connecttoken()
{
    return device.connecttoken();
}

tokenlink &CtokengateApp::token()
{
    return device;
}

void CtokengateApp::disconnecttoken()
{
    device.disconnect();
}

void CtokengateApp::setmessages(messagesink sink)
{
    if (sink == messagesink::NONE) {
        setusermessages(nullptr);
        return;
    }
    if (!messages) {
        messages = std::make_unique<winmessages>();
        setusermessages(messages.get());
    }
    messages->setquiet(sink == messagesink::QUIET);
}

bool CtokengateApp::startserving()
{
    return ::startserving(device);
}

void CtokengateApp::stopserving()
{
    stopnetwork();
}

void CtokengateApp::openwindow()
{
    window = std::make_unique<CtokengateDlg>(device, [] { stopnetwork(); });
    window->startwatching();
}

void CtokengateApp::pause(unsigned milliseconds)
{
    Sleep(milliseconds);
}

void CtokengateApp::runwindow()
{
    // Without a desktop to make it on (a service's session, say) nothing would serve the
    // tray: the start ends as after "Выход", and says why.
    if (window->runmodal(nullptr) == -1)
        writeerror("tokengate: главное окно не создано; шлюз завершает работу\n");
    // The window (and its reader watch) goes before the network thread is stopped.
    window.reset();
}
