/*
 * Checks the fault plan on its own, then the text commands a tokenservice answers. The plan hands
 * out a planned fault per matching instruction until its count runs out or it is cleared. The
 * command table runs against a single service, so a row sees what earlier rows left behind.
 */
#include "softtoken/link/faults.h"
#include "softtoken/link/service.h"

#include <gtest/gtest.h>

TEST(faults, countsdownandmatchestheinstruction)
{
    faultplan plan;
    // The count of 2 is used up by matching commands only: 0x31 takes nothing from it, two takes
    // of 0x11 do, and the third finds no fault.
    plan.set(faultkind::result, false, 0x11, 7, 2);
    EXPECT_EQ(plan.take(0x31).kind, faultkind::none) << "another instruction is untouched";
    EXPECT_EQ(plan.take(0x11).result, 7);
    EXPECT_EQ(plan.take(0x11).kind, faultkind::result);
    EXPECT_EQ(plan.take(0x11).kind, faultkind::none) << "two commands, then gone";

    // With the any flag set the instruction 0 is not compared, and a count of 0 means no limit
    // rather than no fault.
    plan.set(faultkind::drop, true, 0, 0, 0);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(plan.take(static_cast<uint8_t>(i)).kind, faultkind::drop) << "any instruction, until cleared";
    plan.clear();
    EXPECT_EQ(plan.take(0x11).kind, faultkind::none);
}

TEST(control, commands)
{
    tokencard card(nullptr);
    tokenservice service(card, serviceoptions{});
    struct row {
        const char *line;
        const char *reply; // the whole reply, or its first word when it ends in "*"
    } rows[] = {
        {"ping", "ok"},
        {"pings", "ok 0"},
        {"mode", "ok normal"},
        {"last", "ok  0"},
        {"fault result 11 7", "ok"},
        {"fault result 0x7B 255 0", "ok"},
        {"fault result any 256", "error*"},
        {"fault result zz 7", "error*"},
        {"fault result 11", "error*"},
        {"fault cut any", "ok"},
        {"fault drop 31 3", "ok"},
        {"fault drop 31 x", "error*"},
        {"fault bend 31", "error*"},
        {"fault clear", "ok"},
        {"link model 1200000 1000", "ok"},
        {"link model 0 1000", "error*"},
        {"link model fast", "error*"},
        {"link direct", "ok"},
        {"unlock 1", "error*"}, // a card without state has no accounts
        {"clock", "error*"},
        {"loggedin", "ok 0"},
        {"firmware-done", "ok"},
        {"", "error*"},
        {"nonsense", "error*"},
        {"quit", "ok"},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.line);
        std::string got = service.control(r.line);
        std::string want = r.reply;
        // The emptiness test must come first because back() on an empty string is undefined. For
        // "error*" the first five characters are compared.
        if (!want.empty() && want.back() == '*')
            EXPECT_EQ(got.substr(0, want.size() - 1), want.substr(0, want.size() - 1));
        else
            EXPECT_EQ(got, want);
    }
    // The earlier rows must leave the mode at normal. Twenty characters end inside the next
    // field's name, so its value is not tied down here.
    EXPECT_EQ(service.control("status").substr(0, 20), "ok mode=normal prese");
}
