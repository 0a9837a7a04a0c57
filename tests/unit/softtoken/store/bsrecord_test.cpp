/*
 * Parses small key=value texts into a bsrecord and checks which are accepted. Each accepted record
 * is also formatted and parsed again, and must come back equal, which ties formatbsrecord and
 * parsebsrecord to the same syntax.
 */
#include "softtoken/store/bsrecord.h"

#include <gtest/gtest.h>

TEST(bsrecord, table)
{
    struct row {
        const char *why;
        const char *text;
        // The refused rows each differ from an acceptable text in a single point, so a failure
        // names the rule that was lost.
        bool ok;
    } rows[] = {
        {"gate only", "name=A\ngatehost=g.test\ngateurl=https://g.test/\n", true},
        {"with aux, CRLF, comment", "# demo\r\nname=A\r\ngatehost=g.test\r\ngateurl=https://g.test/app\r\nauxhost=x.test\r\nauxurl=http://x.test/\r\n", true},
        {"aux host without address", "name=A\ngatehost=g.test\ngateurl=https://g.test/\nauxhost=x.test\n", false},
        {"unknown key", "name=A\ngatehost=g.test\ngateurl=https://g.test/\ncolor=red\n", false},
        {"repeated key", "name=A\nname=B\ngatehost=g.test\ngateurl=https://g.test/\n", false},
        {"no scheme", "name=A\ngatehost=g.test\ngateurl=g.test/\n", false},
        {"blank in the address", "name=A\ngatehost=g.test\ngateurl=https://g.test/a b\n", false},
        {"host with a slash", "name=A\ngatehost=g.test/x\ngateurl=https://g.test/\n", false},
        {"no name", "gatehost=g.test\ngateurl=https://g.test/\n", false},
        {"a line without =", "name=A\ngatehost=g.test\ngateurl=https://g.test/\nnonsense\n", false},
        {"empty", "", false},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.why);
        bsrecord rec;
        bool ok = parsebsrecord(r.text, rec);
        EXPECT_EQ(ok, r.ok);
        if (ok) {
            bsrecord again;
            // An ASSERT, because comparing a record that failed to parse would only add a
            // misleading second failure.
            ASSERT_TRUE(parsebsrecord(formatbsrecord(rec), again));
            EXPECT_EQ(again, rec);
        }
    }
}
