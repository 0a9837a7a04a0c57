/*
 * Checks how a form body becomes fields and how text is escaped for HTML. The main table sends
 * each body through parseform, looks a name up with formvalue, and compares the decoded value and
 * the flag telling whether decoding was exact. Two short tests cover the cap on fields and the
 * HTML escapes.
 */
#include "softtoken/web/form.h"

#include <gtest/gtest.h>

TEST(form, fieldsanddecoding)
{
    struct row {
        const char *why;
        const char *body;
        const char *name;
        const char *value; // null: absent
        // False when a malformed percent escape was kept as it stood, so "50%" still yields a
        // value.
        bool exact;
    } rows[] = {
        {"plain", "user=1&pin=1234&id=LOGIN", "pin", "1234", true},
        {"first of two wins", "id=A&id=B", "id", "A", true},
        {"percent escapes, both cases", "data=%2d%2D%0a", "data", "--\n", true},
        {"plus is a blank", "q=a+b", "q", "a b", true},
        {"encoded plus stays a plus", "q=a%2bb", "q", "a+b", true},
        {"stray percent kept, flagged", "data=50%", "data", "50%", false},
        {"bad hex kept, flagged", "data=%zz", "data", "%zz", false},
        {"name without value", "flag&x=1", "flag", "", true},
        {"empty value", "data=&id=SET_MC_D_ID", "data", "", true},
        {"empty pieces skipped", "&&a=1&&", "a", "1", true},
        {"missing", "a=1", "b", nullptr, true},
        {"Windows-1251 bytes pass", "n=%c0%e1", "n", "\xC0\xE1", true},
        {"half an escape at the end", "data=%4", "data", "%4", false},
        {"one hex digit, then a letter that is not", "data=%4g1", "data", "%4g1", false},
        {"an escaped percent is not an escape again", "data=%2541", "data", "%41", true},
        {"an escaped name", "%64ata=x", "data", "x", true},
        {"the first = splits", "data=a=b", "data", "a=b", true},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.why);
        auto fields = parseform(r.body);
        const std::string *v = formvalue(fields, r.name);
        if (r.value == nullptr) {
            EXPECT_EQ(v, nullptr);
            continue;
        }
        // Stops the test here, because the next line dereferences the pointer.
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(*v, r.value);
        // Stops at the first field of that name, the one formvalue must return for "id=A&id=B".
        for (const auto &f : fields)
            if (f.name == r.name) {
                EXPECT_EQ(f.exact, r.exact);
                break;
            }
    }
}

TEST(form, fieldcountisbounded)
{
    std::string body;
    // Offers 100 fields against a limit of 32; the surplus is dropped and the first 32 are kept.
    for (int i = 0; i < 100; ++i)
        body += "a=1&";
    EXPECT_EQ(parseform(body, 32).size(), 32u);
}

TEST(form, htmlescape)
{
    EXPECT_EQ(htmlescape("<a href=\"x\">&'"), "&lt;a href=&quot;x&quot;&gt;&amp;&#39;");
}
