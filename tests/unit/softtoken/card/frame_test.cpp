/*
 * Builds card commands byte by byte, runs them through parsecommand and compares the error with
 * the expected one. An accepted frame must fill the command from its own bytes. A refused one must
 * leave the command as it was. A second test fills a replywriter to its limit and checks that the
 * status bytes still fit.
 */
#include "softtoken/card/frame.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The length field and the number of data bytes are separate arguments so that they can disagree.
// Both 16-bit fields go low byte first, so the closing 0x10, 0x42 must come back as replywanted
// 0x4210.
std::vector<uint8_t> frame(uint8_t cls, uint8_t ins, uint8_t p1, uint16_t lenfield, size_t actual)
{
    std::vector<uint8_t> f = {cls, ins, p1, 0, static_cast<uint8_t>(lenfield), static_cast<uint8_t>(lenfield >> 8), 0x10, 0x42};
    for (size_t i = 0; i < actual; ++i)
        f.push_back(static_cast<uint8_t>(i));
    return f;
}

} // namespace

TEST(frame, table)
{
    struct row {
        const char *why;
        std::vector<uint8_t> bytes;
        frameerror want;
    } rows[] = {
        {"header only", frame(0xDE, 0x11, 0, 0, 0), frameerror::none},
        {"data matches its length", frame(0xDE, 0x31, 0, 5, 5), frameerror::none},
        {"largest data", frame(0xDE, 0x17, 0, TOKEN_DATA_MAX, TOKEN_DATA_MAX), frameerror::none},
        {"seven bytes", std::vector<uint8_t>{0xDE, 0x11, 0, 0, 0, 0, 0}, frameerror::tooshort},
        {"empty", {}, frameerror::tooshort},
        {"ISO class byte", frame(0x00, 0x11, 0, 0, 0), frameerror::badclass},
        {"P1 set", frame(0xDE, 0x11, 1, 0, 0), frameerror::badparams},
        {"length says more than came", frame(0xDE, 0x31, 0, 6, 5), frameerror::badlength},
        {"length says less than came", frame(0xDE, 0x31, 0, 4, 5), frameerror::badlength},
        {"length beyond any command", frame(0xDE, 0x31, 0, TOKEN_DATA_MAX + 1, TOKEN_DATA_MAX + 1), frameerror::toolong},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.why);
        tokencommand cmd;
        // A marker no row uses as its instruction, so a write by a failed parse shows.
        cmd.ins = 0x77;
        frameerror e = parsecommand(r.bytes.data(), r.bytes.size(), cmd);
        EXPECT_EQ(e, r.want);
        if (e == frameerror::none) {
            EXPECT_EQ(cmd.ins, r.bytes[1]);
            EXPECT_EQ(cmd.replywanted, 0x4210);
            EXPECT_EQ(cmd.datalen, r.bytes.size() - TOKEN_HEADER);
        } else {
            EXPECT_EQ(cmd.ins, 0x77) << "a refused frame leaves the command untouched";
        }
    }
}

TEST(frame, replywriterstopsatitscapacity)
{
    uint8_t buf[10];
    replywriter w(buf, sizeof buf);
    uint8_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_TRUE(w.append(data, 8));
    // Ten bytes hold eight of data and two of status, so a ninth data byte is refused although two
    // bytes are free.
    EXPECT_FALSE(w.append(data, 1));
    EXPECT_TRUE(w.failed());
    EXPECT_EQ(w.finish(0x90, 7), 10u);
    EXPECT_EQ(buf[8], 0x90);
    EXPECT_EQ(buf[9], 7);
}
