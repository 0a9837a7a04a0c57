// The reader list against the scripted PC/SC stack: names as the service delivers them,
// including lists that lack their terminators or do not fit, where the walk must stay
// inside the bytes that arrived.
#include "fakepcsc.h"

#include "common/pcsc.h"
#include "gateway/token/readerlist.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> walk(const readerlist &list)
{
    std::vector<std::string> names;
    std::size_t at = 0;
    while (const char *name = list.next(at))
        names.push_back(name);
    return names;
}

struct listcase {
    const char *why;
    std::string raw;
    long rc;
    std::vector<std::string> names;
};

TEST(ReaderList, WalksTheNamesDeliveredAndNoFurther)
{
    const std::string big(5000, 'r');
    const listcase cases[] = {
        {"two names, both terminators", std::string("A\0B 01\0\0", 8), SCARD_S_SUCCESS, {"A", "B 01"}},
        {"one name, the list's own terminator missing", std::string("Reader\0", 7), SCARD_S_SUCCESS, {"Reader"}},
        {"no terminator at all", "Reader", SCARD_S_SUCCESS, {"Reader"}},
        {"an empty name ends the list", std::string("A\0\0B\0\0", 6), SCARD_S_SUCCESS, {"A"}},
        {"longer than the buffer: a failure, not a cut list", big, SCARD_E_INSUFFICIENT_BUFFER, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        fake = fakepcsc{};
        fake.rawlist = c.raw;
        readerlist list;
        EXPECT_EQ(list.fetch(7), c.rc);
        EXPECT_EQ(walk(list), c.names);
    }
}

TEST(ReaderList, AFailureLeavesNoNamesOfAnEarlierList)
{
    fake = fakepcsc{};
    fake.readers = {"Corvalent KARVEX 00 00"};
    readerlist list;
    ASSERT_EQ(list.fetch(7), SCARD_S_SUCCESS);
    EXPECT_EQ(walk(list), std::vector<std::string>{"Corvalent KARVEX 00 00"});
    fake.readers.clear();
    EXPECT_EQ(list.fetch(7), SCARD_E_NO_READERS_AVAILABLE);
    EXPECT_TRUE(walk(list).empty());
}

} // namespace
