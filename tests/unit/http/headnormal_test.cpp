// The mends of response heads: each row is a head (with body bytes after it), what the
// browser is sent, and how the head reader then frames it. Rows that must stay 502 come
// out unchanged and are refused by the reader.
#include "gateway/http/headnormal.h"
#include "gateway/http/httpheader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Each row passes through three calls in turn: findheadend locates the blank line,
// normaliseresponsehead edits the buffer in place, and readresponsehead judges what is left. The
// last step shows that a mended head can be framed and that a head left alone is still refused.
TEST(headnormal, mendsharmlessirregularitiesonly)
{
    struct row {
        const char *why;
        std::string in;
        std::string out; // empty: unchanged
        httpresult result;      // of readresponsehead on the output
        // The length the head declares, not the number of body bytes present; it is compared for
        // DONE rows only, so the 0 in MALFORMED rows is filler.
        uint64_t body;
    };
    const std::string ok = "HTTP/1.1 200 OK\r\n";
    const row rows[] = {
        {"a clean head", ok + "Content-Length: 2\r\n\r\nok", "", httpresult::DONE, 2},
        {"blank before the colon", ok + "Content-Length : 2\r\n\r\nok", ok + "Content-Length: 2\r\n\r\nok", httpresult::DONE, 2},
        {"blanks and tabs before colons of any field", ok + "X-A \t : 1\r\nContent-Length\t:2\r\n\r\nok",
         ok + "X-A: 1\r\nContent-Length:2\r\n\r\nok", httpresult::DONE, 2},
        {"the same length twice", ok + "Content-Length: 2, 2\r\n\r\nok", ok + "Content-Length: 2\r\n\r\nok", httpresult::DONE, 2},
        {"the same length three times, no blanks", ok + "content-length:2,2,2\r\n\r\nok", ok + "content-length: 2\r\n\r\nok",
         httpresult::DONE, 2},
        {"blank before the colon of a length list", ok + "Content-Length : 2 ,2 \r\n\r\nok",
         ok + "Content-Length: 2\r\n\r\nok", httpresult::DONE, 2},
        {"folded value", ok + "X-Long: a\r\n b\r\n\tc\r\nContent-Length: 2\r\n\r\nok",
         ok + "X-Long: a b c\r\nContent-Length: 2\r\n\r\nok", httpresult::DONE, 2},
        {"fold with blanks on both sides", ok + "X: a  \r\n   b\r\n\r\n", ok + "X: a b\r\n\r\n", httpresult::DONE, 0},
        {"folded length", ok + "Content-Length:\r\n 2\r\n\r\nok", ok + "Content-Length: 2\r\n\r\nok", httpresult::DONE, 2},
        {"differing lengths in a list stay", ok + "Content-Length: 2, 3\r\n\r\nok", "", httpresult::MALFORMED, 0},
        {"an empty list element stays", ok + "Content-Length: 2, , 2\r\n\r\nok", "", httpresult::MALFORMED, 0},
        {"a list with something else stays", ok + "Content-Length: 2, x\r\n\r\nok", "", httpresult::MALFORMED, 0},
        {"differing lengths on two lines stay", ok + "Content-Length: 2\r\nContent-Length: 3\r\n\r\nok", "", httpresult::MALFORMED, 0},
        {"a blank line start right after the status line stays", ok + " X: a\r\nContent-Length: 2\r\n\r\nok", "",
         httpresult::MALFORMED, 0},
        {"a name with a blank inside stays", ok + "Foo Bar: x\r\n\r\n", "", httpresult::MALFORMED, 0},
        {"a colon alone stays", ok + " : x\r\n\r\n", "", httpresult::MALFORMED, 0},
        {"names in the body are not touched", ok + "Content-Length: 12\r\n\r\nA : 1\r\n 2, 2\r\n", "", httpresult::DONE, 12},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.why);
        // The 16 spare bytes lie beyond the size given to the edit. If a wrong shift drew any of
        // them into the output, the '#' would show up in the comparison below.
        std::vector<char> buffer(r.in.size() + 16, '#');
        std::copy(r.in.begin(), r.in.end(), buffer.begin());
        headedit edit{buffer.data(), r.in.size(), r.in.size(), findheadend(r.in.data(), r.in.size())};
        ASSERT_NE(edit.headend, 0u);
        // True is expected for the refused rows too, so the return value does not tell whether the
        // head is acceptable; only readresponsehead does.
        EXPECT_TRUE(normaliseresponsehead(edit));
        std::string got(buffer.data(), edit.fill);
        EXPECT_EQ(got, r.out.empty() ? r.in : r.out);
        // The edit must move headend along with fill. In the row with one blank before the colon
        // the head shrinks from 39 bytes to 38 and fill from 41 to 40; a stale headend would count
        // the first body byte as head.
        EXPECT_EQ(edit.headend, findheadend(got.data(), got.size()));
        httphead head;
        EXPECT_EQ(readresponsehead(got.data(), got.size(), false, head), r.result);
        if (r.result == httpresult::DONE) {
            EXPECT_EQ(head.bodylength, r.body);
        }
    }
}

} // namespace
