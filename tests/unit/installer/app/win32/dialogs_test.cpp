// certinstaller's Win32 dialogs under Wine, driven from a second thread through their
// windows as a user would (tests/unit/installer/app/win32/windowdriver.h), against the
// scripted token API of the procedure's tests. The dialogs run modally on the main thread.
#include "certinstallerids.h"
#include "common/codepage.h"
#include "installer/app/win32/ccertinstallerdlg.h"
#include "installer/app/win32/cresdlg2.h"
#include "installer/app/win32/ansiwide.h"
#include "tests/unit/installer/fixtures.h"
#include "tests/unit/installer/scriptedapi.h"
#include "tests/unit/installer/app/win32/windowdriver.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

using namespace windowdriver;

namespace {

const std::wstring MAINCAPTION = W("Установка сертификатов");
const std::wstring RESULTSCAPTION = W("Результаты установки");
const std::wstring ABOUTCAPTION = W("О проекте certinstaller");
const std::wstring BOXCAPTION = L"certinstaller";

// Ends every dialog of this process that is still open, so that a driver that lost its way
// fails the test instead of leaving a modal window waiting for ever.
BOOL CALLBACK closeone(HWND window, LPARAM)
{
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    if (pid == GetCurrentProcessId() && IsWindowVisible(window))
        PostMessageW(window, WM_COMMAND, IDCANCEL, 0);
    return TRUE;
}

// Runs a modal dialog on this thread while user() drives it from another; returns what the
// dialog ended with.
INT_PTR drive(const std::function<INT_PTR()> &modal, const std::function<void()> &user)
{
    std::atomic<bool> ended{false};
    std::thread driver([&] {
        user();
        for (int k = 0; k < 100 && !ended; ++k) {
            if (k >= 20) {
                ADD_FAILURE() << "the dialogs were still open after the user was done";
                EnumWindows(closeone, 0);
            }
            Sleep(100);
        }
    });
    INT_PTR result = modal();
    ended = true;
    driver.join();
    return result;
}

void typepin(HWND main, const char *pin)
{
    SetDlgItemTextW(main, IDC_PIN, W(pin).c_str());
}

// The message box that the run shows: its text, then "OK".
std::wstring answerbox(const wchar_t *picture = nullptr)
{
    HWND box = waitdialog(BOXCAPTION);
    if (box == nullptr)
        return L"<no message box>";
    if (picture != nullptr)
        screenshot(box, picture);
    std::wstring shown;
    for (const auto &t : childtexts(box))
        if (t != L"OK" && t != W("ОК") && !t.empty())
            shown = t;
    PostMessageW(box, WM_COMMAND, IDOK, 0);
    waitgone(box);
    return shown;
}

class dialogs : public ::testing::Test {
protected:
    tokenscript script;

    // The main dialog on commandline, driven by user(main window).
    INT_PTR runmain(const char *commandline, const std::function<void(HWND)> &user)
    {
        CcertinstallerDlg dialog(commandline, factoryfor(script));
        return drive([&] { return dialog.runmodal(nullptr); },
                     [&] {
                         HWND main = waitdialog(MAINCAPTION);
                         if (main == nullptr) {
                             ADD_FAILURE() << "no main dialog";
                             return;
                         }
                         user(main);
                     });
    }
};

TEST_F(dialogs, MainDialogControlsAndExitContactsNobody)
{
    runmain("-setcert ca.pem", [](HWND main) {
        EXPECT_EQ(itemtext(main, IDOK), W("Выполнить"));
        EXPECT_EQ(itemtext(main, IDCANCEL), W("Выход"));
        EXPECT_EQ(LOWORD(SendMessageW(main, DM_GETDEFID, 0, 0)), IDOK);
        HWND pin = GetDlgItem(main, IDC_PIN);
        ASSERT_NE(pin, nullptr);
        EXPECT_TRUE(GetWindowLongW(pin, GWL_STYLE) & ES_PASSWORD);
        EXPECT_NE(SendMessageW(pin, EM_GETPASSWORDCHAR, 0, 0), 0);
        auto texts = childtexts(main);
        for (const char *label : {"PIN", "Номер учетной записи", "На токен будет осуществлена установка сертификатов",
                                  "Для этого необходимо:", "- подключить токен к разъему USB",
                                  "- ввести в поля ниже PIN-код и номер учетной записи",
                                  "- нажать кнопку \"Выполнить\""})
            EXPECT_NE(std::find(texts.begin(), texts.end(), W(label)), texts.end()) << label;

        // The account list: "1" to "5", unsorted, nothing chosen.
        HWND combo = nullptr;
        for (HWND child = GetWindow(main, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
            wchar_t name[32] = {};
            GetClassNameW(child, name, 32);
            if (std::wstring(name) == L"ComboBox")
                combo = child;
        }
        ASSERT_NE(combo, nullptr);
        EXPECT_EQ(GetDlgCtrlID(combo), IDC_ACCOUNTLIST);
        EXPECT_FALSE(GetWindowLongW(combo, GWL_STYLE) & WS_TABSTOP);
        ASSERT_EQ(SendMessageW(combo, CB_GETCOUNT, 0, 0), 5);
        for (int k = 0; k < 5; ++k) {
            wchar_t item[8] = {};
            SendMessageW(combo, CB_GETLBTEXT, k, reinterpret_cast<LPARAM>(item));
            EXPECT_EQ(std::wstring(item), std::to_wstring(k + 1));
        }
        EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), CB_ERR);

        // The about item at the end of the system menu.
        wchar_t item[64] = {};
        GetMenuStringW(GetSystemMenu(main, FALSE), IDM_ABOUTBOX, item, 64, MF_BYCOMMAND);
        EXPECT_EQ(std::wstring(item), W("&О проекте certinstaller..."));

        typepin(main, "12ab");
        screenshot(main, L"win-certinstaller-main");
        click(main, IDCANCEL);
        EXPECT_TRUE(waitgone(main));
    });
    EXPECT_TRUE(script.calls.empty());
}

TEST_F(dialogs, WrongPinKeepsTheDialogOpenAndEmptiesThePin)
{
    script.logins = {29};
    runmain("-setcert ca.pem", [](HWND main) {
        typepin(main, "12a4");
        click(main, IDOK);
        EXPECT_EQ(answerbox(L"win-certinstaller-wrongpin"), W("Введен неверный PIN\n"));
        Sleep(200);
        EXPECT_TRUE(IsWindowVisible(main));
        EXPECT_EQ(itemtext(main, IDC_PIN), L"");
        click(main, IDCANCEL);
        EXPECT_TRUE(waitgone(main));
    });
    EXPECT_EQ(script.calls, std::vector<std::string>{"Login 0 12a4"});
}

TEST_F(dialogs, EnterPressesExecuteAndTheChosenAccountIsSent)
{
    script.logins = {25};
    runmain("", [](HWND main) {
        HWND combo = nullptr;
        for (HWND child = GetWindow(main, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
            wchar_t name[32] = {};
            GetClassNameW(child, name, 32);
            if (std::wstring(name) == L"ComboBox")
                combo = child;
        }
        SendMessageW(combo, CB_SETCURSEL, 2, 0);
        typepin(main, "7");
        SendMessageW(main, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(main, IDC_PIN)), TRUE);
        key(main, VK_RETURN);
        EXPECT_EQ(answerbox(), W("Учетная запись (PIN) заблокирована. Воспользуйтесь web-интерфейсом "
                                     "электронного ключа (токена) для разблокировки\n"));
        click(main, IDCANCEL);
        EXPECT_TRUE(waitgone(main));
    });
    EXPECT_EQ(script.calls, std::vector<std::string>{"Login 3 7"});
}

TEST_F(dialogs, ResultsSequenceCopyThenClose)
{
    script.serial = "0042";
    script.devcfg = "KARVEX";
    script.buildid = "7";
    std::wstring wantdetails = W("Серийный номер: 0042; F/w: KARVEX; Номер сборки: 7\n\nУстановка сертификатов:\n");
    INT_PTR end = runmain("-setcert", [&](HWND main) {
        click(main, IDOK);
        HWND brief = waitdialog(RESULTSCAPTION);
        ASSERT_NE(brief, nullptr);
        EXPECT_EQ(itemtext(brief, IDOK), W("Подробнее>>"));
        EXPECT_EQ(itemtext(brief, IDCANCEL), W("ОК"));
        EXPECT_EQ(itemtext(brief, IDC_RESULTTEXT), W("Установка успешно выполнена!"));
        screenshot(brief, L"win-certinstaller-short");
        click(brief, IDOK);
        ASSERT_TRUE(waitgone(brief));

        HWND detailed = waitdialog(RESULTSCAPTION);
        ASSERT_NE(detailed, nullptr);
        EXPECT_EQ(itemtext(detailed, IDOK), W("Подробнее<<"));
        EXPECT_EQ(itemtext(detailed, IDC_COPY), W("Копировать в буфер"));
        EXPECT_NE(childwithtext(detailed, W("Установка успешно выполнена!")), nullptr);
        EXPECT_NE(childwithtext(detailed, wantdetails), nullptr);
        emptyclipboard();
        click(detailed, IDC_COPY);
        Sleep(300);
        EXPECT_EQ(clipboardtext(), wantdetails);
        EXPECT_TRUE(IsWindowVisible(detailed));
        click(detailed, IDOK);
        ASSERT_TRUE(waitgone(detailed));

        HWND again = waitdialog(RESULTSCAPTION);
        ASSERT_NE(again, nullptr);
        EXPECT_NE(GetDlgItem(again, IDOK), nullptr);
        EXPECT_EQ(itemtext(again, IDOK), W("Подробнее>>"));
        click(again, IDCANCEL);
        EXPECT_TRUE(waitgone(again));
        EXPECT_TRUE(waitgone(main));
    });
    EXPECT_EQ(end, IDCANCEL);
}

// Escape on the short dialog and the close button of the detailed one both mean "ОК": the
// run is over and the program ends.
TEST_F(dialogs, EscapeAndCloseButtonActAsOk)
{
    runmain("", [](HWND main) {
        click(main, IDOK);
        HWND brief = waitdialog(RESULTSCAPTION);
        ASSERT_NE(brief, nullptr);
        key(brief, VK_ESCAPE);
        EXPECT_TRUE(waitgone(brief));
        EXPECT_TRUE(waitgone(main));
    });
    runmain("", [](HWND main) {
        click(main, IDOK);
        HWND brief = waitdialog(RESULTSCAPTION);
        ASSERT_NE(brief, nullptr);
        click(brief, IDOK);
        ASSERT_TRUE(waitgone(brief));
        HWND detailed = waitdialog(RESULTSCAPTION);
        ASSERT_NE(detailed, nullptr);
        PostMessageW(detailed, WM_CLOSE, 0, 0);
        EXPECT_TRUE(waitgone(detailed));
        EXPECT_TRUE(waitgone(main));
    });
}

TEST_F(dialogs, AboutFromTheSystemMenu)
{
    runmain("", [](HWND main) {
        syscommand(main, IDM_ABOUTBOX);
        HWND about = waitdialog(ABOUTCAPTION);
        ASSERT_NE(about, nullptr);
        auto texts = childtexts(about);
        EXPECT_NE(std::find(texts.begin(), texts.end(), W("certinstaller, версия 1.0")), texts.end());
        EXPECT_EQ(itemtext(about, IDOK), W("ОК"));
        screenshot(about, L"win-certinstaller-about");
        click(about, IDOK);
        EXPECT_TRUE(waitgone(about));
        Sleep(200);
        EXPECT_TRUE(IsWindowVisible(main));
        click(main, IDCANCEL);
        EXPECT_TRUE(waitgone(main));
    });
    EXPECT_TRUE(script.calls.empty());
}

// Real files of the bundle folder and one that is not there: the missing one is named with
// the folder as Windows writes it, the others are sent, each gets its line, and the summary
// says that not everything went well.
TEST_F(dialogs, FilesAreReadFromTheCurrentFolder)
{
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    std::wstring folder = std::wstring(temp) + L"certinstallerbundle";
    CreateDirectoryW(folder.c_str(), nullptr);
    std::string pem = fixture("root.pem");
    ASSERT_FALSE(pem.empty());
    for (const auto &[name, bytes] : {std::pair<std::wstring, std::string>{L"root.pem", pem}, {L"bs1.txt", "business"}}) {
        HANDLE file = CreateFileW((folder + L"\\" + name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        DWORD done;
        WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &done, nullptr);
        CloseHandle(file);
    }
    wchar_t before[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, before);
    ASSERT_TRUE(SetCurrentDirectoryW(folder.c_str()));
    wchar_t current[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, current);

    script.installresults = {1, 5};
    std::wstring missing, summary;
    bool detailsshown = false;
    const std::wstring details = W("Серийный номер: 0042; F/w: KARVEX-2; Номер сборки: 77\n\nУстановка сертификатов:\n"
                                   "Сертификат root.pem - успешно установлен\n\nУстановка бизнес-систем:\n"
                                   "Список бизнес-систем bs1.txt - Ошибка при установке: ошибка формата\n");
    runmain("-setcert root.pem missing.pem -setmc bs1.txt", [&](HWND main) {
        click(main, IDOK);
        missing = answerbox();
        HWND brief = waitdialog(RESULTSCAPTION);
        ASSERT_NE(brief, nullptr);
        summary = itemtext(brief, IDC_RESULTTEXT);
        click(brief, IDOK);
        HWND detailed = waitdialog(RESULTSCAPTION);
        ASSERT_NE(detailed, nullptr);
        detailsshown = childwithtext(detailed, details) != nullptr;
        screenshot(detailed, L"win-certinstaller-details");
        click(detailed, IDCANCEL);
        EXPECT_TRUE(waitgone(main));
    });
    SetCurrentDirectoryW(before);
    EXPECT_EQ(missing, W("Не удалось считать : \n") + current + L"\\missing.pem");
    EXPECT_EQ(summary, W("При выполнении установки возникли ошибки"));
    EXPECT_TRUE(detailsshown);
    ASSERT_GE(script.calls.size(), 2u);
    EXPECT_TRUE(script.calls[script.calls.size() - 2].starts_with("SetCertificate %2d%2d%2d%2d%2dBEGIN%20CERTIFICATE"))
        << script.calls[script.calls.size() - 2].substr(0, 60);
    EXPECT_EQ(script.calls.back(), "SetMC business");
}

// The copy takes the details whole, Cyrillic as its Unicode letters, and nothing of the
// summary.
TEST(detailsdialog, CopyPutsExactlyTheDetailsOnTheClipboard)
{
    std::string details = utf8toansi("Серийный номер: 0042; F/w: KARVEX; Номер сборки: 7\n\nУстановка сертификатов:\n"
                                     "Сертификат ca.pem - Сертификат был загружен ранее: oбновление не требуется\n");
    int goback = 5;
    std::wstring copied;
    CResDlg2 dialog(utf8toansi("Установка успешно выполнена!"), details, goback);
    INT_PTR end = drive([&] { return dialog.runmodal(nullptr); },
                        [&] {
                            HWND d = waitdialog(RESULTSCAPTION);
                            ASSERT_NE(d, nullptr);
                            emptyclipboard();
                            click(d, IDC_COPY);
                            Sleep(300);
                            copied = clipboardtext();
                            click(d, IDCANCEL);
                            EXPECT_TRUE(waitgone(d));
                        });
    EXPECT_EQ(copied, widen(details));
    EXPECT_EQ(goback, 0);
    EXPECT_EQ(end, IDCANCEL);
}

} // namespace
