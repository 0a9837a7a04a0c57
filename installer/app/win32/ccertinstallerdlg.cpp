#include "installer/app/win32/ccertinstallerdlg.h"

#include "certinstallerids.h"
#include "installer/app/win32/ansiwide.h"
#include "installer/app/win32/caboutdlg.h"
#include "installer/app/win32/resulttext.h"
#include "installer/app/win32/wininstallerui.h"

#include <commctrl.h>

namespace {

// The account list, the opened list's height included: beside its label, below the PIN
// field and left-aligned with it. In dialog units (the pixels 190,130 to 230,400 of the
// dialog's font at 96 dots per inch), so that no font or display scale puts it over its
// label.
constexpr RECT ACCOUNTLIST = {127, 79, 154, 245};

} // namespace

CcertinstallerDlg::CcertinstallerDlg(std::string commandline, apifactory makeapi)
    : dialog(IDD_CERTINSTALLER_DIALOG), commandline_(std::move(commandline)), makeapi_(std::move(makeapi))
{
    HINSTANCE instance = GetModuleHandleW(nullptr);
    icon_ = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(IDR_MAINFRAME), IMAGE_ICON,
                                          GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON), 0));
    smallicon_ = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(IDR_MAINFRAME), IMAGE_ICON,
                                               GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), 0));
}

CcertinstallerDlg::~CcertinstallerDlg()
{
    if (icon_)
        DestroyIcon(icon_);
    if (smallicon_)
        DestroyIcon(smallicon_);
}

bool CcertinstallerDlg::oninit()
{
    addaboutitem();
    SendMessageW(handle(), WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon_));
    SendMessageW(handle(), WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(smallicon_));
    createaccountlist();
    // The PIN is what the user types first; Enter still presses "Выполнить".
    focus(IDC_PIN);
    return false;
}

void CcertinstallerDlg::addaboutitem()
{
    HMENU menu = GetSystemMenu(handle(), FALSE);
    wchar_t text[128] = {};
    if (menu == nullptr || LoadStringW(GetModuleHandleW(nullptr), IDS_ABOUTBOX, text, 128) <= 0)
        return;
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING, IDM_ABOUTBOX, text);
}

void CcertinstallerDlg::createaccountlist()
{
    // Not a tab stop and with "Выполнить"'s id: its notifications never carry the clicked
    // code, so they start nothing, and the run reads the list through its handle.
    RECT area = dialogarea(handle(), ACCOUNTLIST.left, ACCOUNTLIST.top, ACCOUNTLIST.right, ACCOUNTLIST.bottom);
    account_ = CreateWindowExW(0, WC_COMBOBOXW, L"", WS_CHILD | WS_VISIBLE | WS_VSCROLL | CBS_DROPDOWNLIST,
                               area.left, area.top, area.right - area.left, area.bottom - area.top, handle(),
                               reinterpret_cast<HMENU>(static_cast<INT_PTR>(IDC_ACCOUNTLIST)),
                               GetModuleHandleW(nullptr), nullptr);
    if (account_ == nullptr)
        return;
    SendMessageW(account_, WM_SETFONT, SendMessageW(handle(), WM_GETFONT, 0, 0), FALSE);
    for (const wchar_t *item : {L"1", L"2", L"3", L"4", L"5"})
        SendMessageW(account_, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item));
    // Nothing chosen: an untouched list sends account 0.
    SendMessageW(account_, CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
}

bool CcertinstallerDlg::oncommand(int id, int code)
{
    // The account list's notifications carry its id, "Выполнить"'s, but never the clicked
    // code; Enter arrives as a click of the default button.
    if (id == IDOK) {
        if (code == BN_CLICKED)
            execute();
        return true;
    }
    return dialog::oncommand(id, code);
}

bool CcertinstallerDlg::onmessage(UINT message, WPARAM wparam, LPARAM, LRESULT &result)
{
    switch (message) {
    case WM_SYSCOMMAND:
        if ((wparam & 0xFFF0) != IDM_ABOUTBOX)
            return false;
        {
            CAboutDlg about;
            about.runmodal(handle());
        }
        result = TRUE;
        return true;
    case WM_PAINT:
        if (!IsIconic(handle()))
            return false;
        paintminimised();
        result = TRUE;
        return true;
    case WM_QUERYDRAGICON:
        result = reinterpret_cast<LRESULT>(icon_);
        return true;
    default:
        return false;
    }
}

void CcertinstallerDlg::paintminimised()
{
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(handle(), &paint);
    SendMessageW(handle(), WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
    RECT client;
    GetClientRect(handle(), &client);
    int x = (client.right - client.left - GetSystemMetrics(SM_CXICON) + 1) / 2;
    int y = (client.bottom - client.top - GetSystemMetrics(SM_CYICON) + 1) / 2;
    DrawIcon(dc, x, y, icon_);
    EndPaint(handle(), &paint);
}

void CcertinstallerDlg::execute()
{
    installinputs inputs;
    inputs.pin = pin();
    LRESULT chosen = account_ ? SendMessageW(account_, CB_GETCURSEL, 0, 0) : CB_ERR;
    inputs.account = chosen == CB_ERR ? 0 : static_cast<int>(chosen) + 1;
    inputs.commandline = commandline_;
    wininstallerui ui(handle());
    runend finish = runinstallation(inputs, makeapi_, ui, texts_);
    // The PIN is not kept once the login is done: our copy is overwritten, and the field is
    // emptied with its undo buffer, which would otherwise still hold what was typed.
    SecureZeroMemory(inputs.pin.data(), inputs.pin.size());
    settext(IDC_PIN, u"");
    SendDlgItemMessageW(handle(), IDC_PIN, EM_EMPTYUNDOBUFFER, 0, 0);
    if (finish == runend::CLOSE)
        end(IDCANCEL);
}

std::string CcertinstallerDlg::pin() const
{
    // Read into a buffer of our own, wiped afterwards, so that no copy of the PIN in
    // UTF-16 stays behind in freed memory.
    HWND field = item(IDC_PIN);
    int length = field ? GetWindowTextLengthW(field) : 0;
    std::wstring buffer(static_cast<size_t>(length > 0 ? length : 0) + 1, L'\0');
    int got = field ? GetWindowTextW(field, buffer.data(), static_cast<int>(buffer.size())) : 0;
    buffer.resize(static_cast<size_t>(got > 0 ? got : 0));
    std::string ansi = narrow(buffer);
    SecureZeroMemory(buffer.data(), buffer.size() * sizeof(wchar_t));
    return ansi;
}
