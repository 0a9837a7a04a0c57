// The token's clock in zones picked through TZ, which only Linux's clock follows inside a
// running process (Windows reads its zone from the system; unit_win32clock sets it at start).
#include "gateway/token/tokenclock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

namespace {

class Clock : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char *tz = std::getenv("TZ");
        saved = tz != nullptr ? tz : "";
        hadtz = tz != nullptr;
    }
    void TearDown() override
    {
        if (hadtz)
            setenv("TZ", saved.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    void zone(const char *tz)
    {
        setenv("TZ", tz, 1);
        tzset();
    }
    std::string saved;
    bool hadtz = false;
};

TEST_F(Clock, OffsetsAreWholeHoursTruncatedTowardZero)
{
    const time_t winter = 1700000000; // 2023-11-14
    const time_t summer = 1690000000; // 2023-07-22
    const struct {
        const char *tz;
        time_t at;
        int hours;
    } cases[] = {
        {"UTC0", winter, 0},
        {"IST-5:30", winter, 5},
        {"NST3:30", winter, -3},
        {"XST-13:45", winter, 13},
        {"EST5EDT,M3.2.0,M11.1.0", winter, -5},
        {"EST5EDT,M3.2.0,M11.1.0", summer, -4},
        {"MSK-3", summer, 3},
        {"ACST-9:30ACDT,M10.1.0,M4.1.0/3", winter, 10},
        {"NST3:30NDT,M3.2.0,M11.1.0", summer, -2},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.tz);
        zone(c.tz);
        EXPECT_EQ(utcoffsethours(c.at), c.hours);
    }
}

TEST_F(Clock, ANegativeOffsetIsASignedByte)
{
    zone("NST3:30");
    uint8_t out[TOKEN_CLOCK_BYTES];
    tokenclock(static_cast<time_t>(0x12345678), out);
    EXPECT_EQ(out[4], 0xFD);
}

} // namespace
