// The dialog base on a template of the test's own: texts in and out as UTF-16, check boxes,
// number fields refused as a framework's data exchange refuses them, modal runs ended by a
// command, modeless windows gone with their object.
#include "common/win32ui/dialog.h"
#include "common/win32ui/messagebox.h"
#include "tests/unit/win32ui/testdialog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using win32ui::numbercheck;

struct numberrow {
    const char16_t *text;
    unsigned low, high;
    numbercheck expected;
    unsigned value; // when OK
    const char *why;
};

TEST(win32ui, numberfields)
{
    const numberrow rows[] = {
        {u"8080", 0, 65535, numbercheck::OK, 8080, "plain"},
        {u"  3128\t", 0, 65535, numbercheck::OK, 3128, "blanks around are allowed"},
        {u"0", 0, 65535, numbercheck::OK, 0, "the low end"},
        {u"65535", 0, 65535, numbercheck::OK, 65535, "the high end"},
        {u"65536", 0, 65535, numbercheck::OUTOFRANGE, 0, "one past the high end"},
        {u"4", 5, 10, numbercheck::OUTOFRANGE, 0, "below the low end"},
        {u"", 0, 65535, numbercheck::NOTNUMBER, 0, "empty"},
        {u"   ", 0, 65535, numbercheck::NOTNUMBER, 0, "only blanks"},
        {u"80a", 0, 65535, numbercheck::NOTNUMBER, 0, "a letter after the digits"},
        {u"8 0", 0, 65535, numbercheck::NOTNUMBER, 0, "a blank inside"},
        {u"-1", 0, 65535, numbercheck::NOTNUMBER, 0, "a sign"},
        {u"+1", 0, 65535, numbercheck::NOTNUMBER, 0, "a plus sign"},
        {u"\u0663", 0, 65535, numbercheck::NOTNUMBER, 0, "an Arabic-Indic digit is no ASCII digit"},
        {u"4294967295", 0, 0xFFFFFFFFu, numbercheck::OK, 0xFFFFFFFFu, "the largest 32-bit number"},
        {u"4294967296", 0, 0xFFFFFFFFu, numbercheck::NOTNUMBER, 0, "does not fit 32 bits"},
        {u"99999999999999999999999", 0, 65535, numbercheck::NOTNUMBER, 0, "far too long, no wrap-around"},
    };
    for (const numberrow &row : rows) {
        SCOPED_TRACE(row.why);
        unsigned value = 12345;
        EXPECT_EQ(win32ui::parseunsigned(row.text, row.low, row.high, value), row.expected);
        EXPECT_EQ(value, row.expected == numbercheck::OK ? row.value : 12345u);
    }
}

// The template's dialog, recording what it was told and ending from its own commands.
class testdialog : public win32ui::dialog {
public:
    testdialog() : dialog(IDD_TEST) {}

    std::vector<std::u16string> warnings;
    bool initialised = false;
    int postoninit = 0; // a command posted to itself once the controls exist

protected:
    bool oninit() override
    {
        initialised = true;
        settext(IDC_TEST_EDIT, u"начало");
        if (postoninit != 0)
            PostMessageW(handle(), WM_COMMAND, MAKEWPARAM(postoninit, BN_CLICKED), 0);
        return true;
    }
    bool oncommand(int id, int code) override
    {
        if (id == IDC_TEST_LEAVE) {
            end(77);
            return true;
        }
        return dialog::oncommand(id, code);
    }
    void warn(std::u16string_view text) override { warnings.emplace_back(text); }
};

TEST(win32ui, controltexts)
{
    testdialog box;
    ASSERT_NE(box.create(nullptr), nullptr);
    EXPECT_TRUE(box.initialised);
    EXPECT_EQ(box.text(IDC_TEST_EDIT), u"начало");
    // Cyrillic and a character outside the basic plane (a surrogate pair) come back whole.
    const std::u16string samples[] = {u"", u"Адрес: прокси.пример", u"a\U0001F600b", std::u16string(3000, u'ж')};
    for (const std::u16string &sample : samples) {
        box.settext(IDC_TEST_EDIT, sample);
        EXPECT_EQ(box.text(IDC_TEST_EDIT), sample);
    }
    // The caption came from the UTF-8 template as UTF-16.
    wchar_t caption[32] = {};
    GetWindowTextW(box.handle(), caption, 32);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t *>(caption)), u"Проба");
    // An id the template does not have reads empty and ignores a write.
    box.settext(999, u"x");
    EXPECT_EQ(box.text(999), u"");
}

TEST(win32ui, checkandenable)
{
    testdialog box;
    ASSERT_NE(box.create(nullptr), nullptr);
    EXPECT_FALSE(box.checked(IDC_TEST_CHECK));
    box.setchecked(IDC_TEST_CHECK, true);
    EXPECT_TRUE(box.checked(IDC_TEST_CHECK));
    // A click through the control itself, as the user's would be.
    SendMessageW(box.item(IDC_TEST_CHECK), BM_CLICK, 0, 0);
    EXPECT_FALSE(box.checked(IDC_TEST_CHECK));
    box.enable(IDC_TEST_EDIT, false);
    EXPECT_FALSE(IsWindowEnabled(box.item(IDC_TEST_EDIT)));
    box.enable(IDC_TEST_EDIT, true);
    EXPECT_TRUE(IsWindowEnabled(box.item(IDC_TEST_EDIT)));
}

TEST(win32ui, numberfieldrefused)
{
    testdialog box;
    ASSERT_NE(box.create(nullptr), nullptr);
    unsigned port = 1;
    box.settext(IDC_TEST_NUMBER, u"70000");
    EXPECT_FALSE(box.readunsigned(IDC_TEST_NUMBER, 0, 65535, port, u"от 0 до 65535"));
    EXPECT_EQ(port, 1u);
    ASSERT_EQ(box.warnings.size(), 1u);
    EXPECT_EQ(box.warnings[0], u"от 0 до 65535");
    // The field has the focus and its whole text is selected, ready to be typed over.
    EXPECT_EQ(GetFocus(), box.item(IDC_TEST_NUMBER));
    DWORD start = 0, end = 0;
    SendMessageW(box.item(IDC_TEST_NUMBER), EM_GETSEL, reinterpret_cast<WPARAM>(&start),
                 reinterpret_cast<LPARAM>(&end));
    EXPECT_EQ(start, 0u);
    EXPECT_EQ(end, 5u);

    box.setunsigned(IDC_TEST_NUMBER, 3128);
    EXPECT_EQ(box.text(IDC_TEST_NUMBER), u"3128");
    EXPECT_TRUE(box.readunsigned(IDC_TEST_NUMBER, 0, 65535, port, u"от 0 до 65535"));
    EXPECT_EQ(port, 3128u);
    EXPECT_EQ(box.warnings.size(), 1u);
}

TEST(win32ui, modalruns)
{
    struct row {
        int command;
        INT_PTR result;
        const char *why;
    } rows[] = {
        {IDOK, IDOK, "OK ends with IDOK"},
        {IDCANCEL, IDCANCEL, "Cancel (and Escape, the close box) ends with IDCANCEL"},
        {IDC_TEST_LEAVE, 77, "a command of the face's own ends with its result"},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.why);
        testdialog box;
        box.postoninit = r.command;
        EXPECT_EQ(box.runmodal(nullptr), r.result);
        EXPECT_EQ(box.handle(), nullptr);
    }
}

TEST(win32ui, missingtemplate)
{
    class nodialog : public win32ui::dialog {
    public:
        nodialog() : dialog(4321) {}
    } box;
    EXPECT_EQ(box.runmodal(nullptr), -1);
    EXPECT_EQ(box.create(nullptr), nullptr);
    // Nothing to end, nothing to read: no crash.
    box.end(IDOK);
    EXPECT_EQ(box.text(IDC_TEST_EDIT), u"");
}

TEST(win32ui, modelessgoes)
{
    HWND window = nullptr;
    {
        testdialog box;
        window = box.create(nullptr);
        ASSERT_NE(window, nullptr);
        EXPECT_TRUE(IsWindow(window));
    }
    // The object took its window with it: nothing can call into it any more.
    EXPECT_FALSE(IsWindow(window));

    testdialog box;
    ASSERT_NE(box.create(nullptr), nullptr);
    SendMessageW(box.handle(), WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    EXPECT_EQ(box.handle(), nullptr);
    // Made again after its end, as a dialog opened a second time.
    EXPECT_NE(box.create(nullptr), nullptr);
}

TEST(win32ui, programname)
{
    EXPECT_EQ(win32ui::programname(), u"unit_win32ui");
}

} // namespace
