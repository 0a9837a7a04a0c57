#include "common/codepage.h"
#include "common/netio.h"
#include "installer/api/framing.h"
#include "installer/api/lumekotlsapi.h"
#include "installer/api/lumekotlsfailure.h"
#include "installer/api/lumekotlstransport.h"
#include "tests/unit/installer/api/loopbackpeer.h"
#include "testnet.h"

#include <gtest/gtest.h>

namespace {

// The head carries no Content-Length, so the reply ends where the peer closes the connection.
std::string reply(const std::string &fields)
{
    return "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n\r\n<html>" + fields + "</html>";
}

// The request must hold the blank line that ends its head; the 4 skips those bytes.
std::string bodyof(const std::string &request)
{
    return request.substr(request.find("\r\n\r\n") + 4);
}

// The 5 is the length of "POST ". For "POST /a HTTP/1.1" the version's space is at 7, and 7 - 5 =
// 2 characters give "/a".
std::string pathof(const std::string &request)
{
    return request.substr(5, request.find(" HTTP/1.1") - 5);
}

TEST(Framing, RequestBytes)
{
    EXPECT_EQ(buildrequest("SID", "user=1&pin=1234&id=LOGIN"),
              "POST /lumekolocal/SID/ HTTP/1.1\r\n"
              "Content-Type: text/html; charset=windows-1251\r\n"
              "Content-Length: 24\r\n"
              "\r\n"
              "user=1&pin=1234&id=LOGIN");
    // An empty session part leaves two slashes in a row, and 29 characters reach just past the
    // carriage return of the request line.
    EXPECT_EQ(buildrequest("", "x").substr(0, 29), "POST /lumekolocal// HTTP/1.1\r");
}

TEST(Framing, ExtractBetweenAndReturnCode)
{
    std::string value;
    // An empty opening mark matches at the very start, so "a;b" yields "a". The closing mark has
    // to be present: "a" alone fails.
    EXPECT_TRUE(ExtractBetween("a;b", "", ";", value));
    EXPECT_EQ(value, "a");
    EXPECT_FALSE(ExtractBetween("a", "", ";", value));
    // Marks that touch still count as found, which keeps an empty value distinct from a missing
    // one.
    EXPECT_TRUE(ExtractBetween("x=\"\"", "x=\"", "\"", value));
    EXPECT_EQ(value, "");

    struct field {
        const char *why;
        std::string reply;
        bool found;
        std::string value;
    } fields[] = {
        {"a longer name ending in the same letters is another field", "rawdata=\"x\" data=\"y\"", true, "y"},
        {"only the longer name present", "rawdata=\"x\"", false, ""},
        {"a hyphen belongs to the name", "x-data=\"x\"", false, ""},
        {"an underscore belongs to the name", "my_data=\"x\" data=\"z\"", true, "z"},
        {"at the very start", "data=\"a\"", true, "a"},
        {"after a quote", "\"data=\"b\"", true, "b"},
        {"after a tag's bracket", "<t data=\"c\"><u data=\"d\">", true, "c"},
        {"the first quote after it ends the value", "data=\"a data=\"b\"", true, "a data="},
    };
    for (const auto &f : fields) {
        SCOPED_TRACE(f.why);
        // The dash shows whether a miss leaves the output alone: replyfield may write to value
        // only when it returns true.
        value = "-";
        ASSERT_EQ(replyfield(f.reply, "data", value), f.found);
        EXPECT_EQ(value, f.found ? f.value : "-");
    }

    // A missing field or an unclosed quote gives -1, while a closed value that does not start with
    // a number gives 0. The lowest int is written as -2147483647 - 1 because 2147483648 does not
    // fit an int before the minus applies.
    struct row {
        const char *why;
        std::string reply;
        int code;
    } rows[] = {
        {"first occurrence wins", "X-Ret: retcode=\"1\"\r\n\r\nretcode=\"7\"", 1},
        {"blank then digits then letters", "retcode=\" 12abc\"", 12},
        {"no digits", "retcode=\"x\"", 0},
        {"empty value", "retcode=\"\"", 0},
        {"negative", "retcode=\"-5\"", -5},
        {"unterminated quote", "retcode=\"1", -1},
        {"no field", "status=\"1\"", -1},
        {"overflow saturates", "retcode=\"99999999999999999999\"", 2147483647},
        {"negative overflow saturates", "retcode=\"-99999999999999999999\"", -2147483647 - 1},
        {"a plus sign", "retcode=\"+3\"", 3},
        {"two signs", "retcode=\"-+3\"", 0},
        {"leading line end and tab", "retcode=\"\r\n\t4\"", 4},
        {"only the whole name counts", "errretcode=\"9\" retcode=\"2\"", 2},
    };
    for (const auto &r : rows)
        EXPECT_EQ(returncode(r.reply), r.code) << r.why;
}

TEST(Transport, NoListenerFailsToConnect)
{
    try {
        LumekoTlsTransport transport("127.0.0.1", unusedport());
        FAIL() << "connected to nothing";
    } catch (const LumekoTlsFailure &e) {
        EXPECT_STREQ(e.what(), "::LumekoTlsTransport Failed connect to socket.");
    }
}

TEST(Transport, UnresolvableHost)
{
    try {
        // An empty name fails in the resolver itself, without asking any name server.
        LumekoTlsTransport transport("", 28016);
        FAIL() << "resolved an invalid name";
    } catch (const LumekoTlsFailure &e) {
        EXPECT_STREQ(e.what(), "::LumekoTlsTransport Failed resolve dns host name.");
    }
}

TEST(Transport, ReceivesInChunksKeepingZeroBytes)
{
    // 20480 bytes need at least three calls of at most 8192. One zero byte lies in the first 8192
    // bytes and one in the second, so handling the data as C strings would lose bytes.
    std::string big(8192 * 2 + 4096, 'r');
    big[10] = '\0';
    big[8192 + 5] = '\0';
    loopbackpeer peer({big});
    LumekoTlsTransport transport("127.0.0.1", peer.port());
    ASSERT_EQ(transport.Send(buildrequest("s", "")), static_cast<ssize_t>(buildrequest("s", "").size()));
    // The old text proves that Receive replaces the chunk's content rather than adding to it, and
    // empties it when the stream ends.
    std::string chunk = "old", all;
    ssize_t n;
    while ((n = transport.Receive(chunk)) > 0) {
        EXPECT_LE(n, 8192);
        EXPECT_EQ(chunk.size(), static_cast<size_t>(n));
        all += chunk;
    }
    EXPECT_EQ(n, 0);
    EXPECT_TRUE(chunk.empty());
    EXPECT_EQ(all, big);
}

TEST(Api, LoginRequestAndSid2Limit)
{
    // Six characters longer than the 34 that the client keeps. The cut value must then appear in
    // the path of the next request, while the login itself goes out with an empty one.
    std::string sid2(40, 'Z');
    loopbackpeer peer({reply("retcode=\"1\" sid2=\"" + sid2 + "\""), reply("retcode=\"3\"")});
    LumekoTlsApi api("127.0.0.1", peer.port());
    EXPECT_EQ(api.LoginBsnSys(0, "1234"), 1);
    EXPECT_EQ(api.sid2(), std::string(34, 'Z'));
    EXPECT_EQ(api.SetCertificate("abc"), 3);
    const auto &requests = peer.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0], buildrequest("", "user=0&pin=1234&id=LOGIN"));
    EXPECT_EQ(pathof(requests[1]), "/lumekolocal/" + std::string(34, 'Z') + "/");
    EXPECT_EQ(bodyof(requests[1]), "data=abc&id=SET_CERT_D_ID");
}

TEST(Api, LoginWithoutSid2IsCaught)
{
    // A successful retcode is not enough for a login: an absent sid2 and an empty one both throw.
    loopbackpeer peer({reply("retcode=\"1\""), reply("retcode=\"1\" sid2=\"\"")});
    LumekoTlsApi api("127.0.0.1", peer.port());
    EXPECT_THROW(api.LoginBsnSys(1, "p"), LumekoTlsFailure);
    try {
        api.LoginBsnSys(1, "p");
    } catch (const LumekoTlsFailure &e) {
        EXPECT_EQ(std::string(e.what()), std::string(cp1251::lit<"LumekoTlsApi::LoginBsnSys SID2 не обнаружен.">.view()));
    }
}

TEST(Api, RefusedLoginReturnsRetcodeAndKeepsNoSid2)
{
    // With a retcode other than 1 the sid2 in the reply is ignored. A reply without any retcode
    // returns -1 and does not throw.
    loopbackpeer peer({reply("retcode=\"29\" sid2=\"abc\""), reply("nothing")});
    LumekoTlsApi api("127.0.0.1", peer.port());
    EXPECT_EQ(api.LoginBsnSys(5, "0000"), 29);
    EXPECT_EQ(api.sid2(), "");
    EXPECT_EQ(api.LoginBsnSys(5, "0000"), -1);
}

TEST(Api, GetObjectListPieces)
{
    // "12;;34;" gives three names: the gap between two semicolons is an empty name, but the last
    // semicolon adds none. Empty data adds nothing and still succeeds, a missing data field turns
    // retcode 1 into -1, and the data beside retcode 8 is ignored.
    loopbackpeer peer({reply("retcode=\"1\" data=\"12;;34;\""), reply("retcode=\"1\" data=\"7\""),
                       reply("retcode=\"1\" data=\"\""), reply("retcode=\"1\""), reply("retcode=\"8\" data=\"9\"")});
    LumekoTlsApi api("127.0.0.1", peer.port());
    std::vector<std::string> names;
    EXPECT_EQ(api.GetObjectList(OBJ_TYPE_ROOT, names), 1);
    EXPECT_EQ(names, (std::vector<std::string>{"12", "", "34"}));
    EXPECT_EQ(api.GetObjectList(OBJ_TYPE_CA, names), 1);
    EXPECT_EQ(names, (std::vector<std::string>{"12", "", "34", "7"})) << "the list is appended to";
    EXPECT_EQ(api.GetObjectList(OBJ_TYPE_CA, names), 1);
    EXPECT_EQ(names.size(), 4u);
    EXPECT_EQ(api.GetObjectList(OBJ_TYPE_CA, names), -1);
    EXPECT_EQ(api.GetObjectList(OBJ_TYPE_CA, names), 8);
    EXPECT_EQ(names.size(), 4u);
    EXPECT_EQ(bodyof(peer.requests()[0]), "id=GET_OBJ_LIST_ID&obj_type=2");
    EXPECT_EQ(bodyof(peer.requests()[1]), "id=GET_OBJ_LIST_ID&obj_type=5");
}

TEST(Api, GetObjectCapacity)
{
    loopbackpeer peer({reply("retcode=\"1\" data=\"" + std::string(9000, 'd') + "\""),
                       reply("retcode=\"1\" data=\"" + std::string(100, 'e') + "\"")});
    LumekoTlsApi api("127.0.0.1", peer.port());
    std::vector<uint8_t> buffer(8192, 0);
    // Capacity on the way in, size on the way out. The 9000-byte object returns 49 and leaves
    // length at 8192, so the second call can pass it again unchanged and gets 100 back.
    size_t length = buffer.size();
    EXPECT_EQ(api.GetObject("obj1", buffer.data(), length), 49);
    EXPECT_EQ(length, 8192u);
    EXPECT_EQ(buffer[0], 0);
    EXPECT_EQ(api.GetObject("obj1", buffer.data(), length), 1);
    EXPECT_EQ(length, 100u);
    EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + 100), std::string(100, 'e'));
    EXPECT_EQ(buffer[100], 0);
    EXPECT_EQ(bodyof(peer.requests()[0]), "id=GET_OBJ_CERT_D_ID&obj_id=obj1");
}

TEST(Api, GetTokenInfoFields)
{
    loopbackpeer peer({reply("retcode=\"1\" devcfg=\"RQ1\" serial=\"0042\" rnginitdate=\"2020\""),
                       reply("retcode=\"1\" devcfg=\"X\" serial=\"Y\" buildid=\"Z\""),
                       reply("retcode=\"1\" devcfg=\"D\" serial=\"S\" rnginitdate=\"R\" buildid=\"B\"")});
    LumekoTlsApi api("127.0.0.1", peer.port());
    std::string devcfg = "-", serial = "-", rng = "-", build = "-";
    EXPECT_EQ(api.GetTokenInfo(devcfg, serial, rng, build), 1);
    // The pieces are "RQ1", "0042", "2020" and nothing: a missing buildid is allowed and clears
    // the dash, unlike a missing rnginitdate, which fails the call.
    EXPECT_EQ(devcfg + serial + rng + build, "RQ100422020");
    devcfg = serial = rng = build = "-";
    EXPECT_EQ(api.GetTokenInfo(devcfg, serial, rng, build), -1);
    EXPECT_EQ(devcfg + serial + rng + build, "----") << "no output changes without rnginitdate";
    EXPECT_EQ(api.GetTokenInfo(devcfg, serial, rng, build), 1);
    EXPECT_EQ(devcfg + serial + rng + build, "DSRB");
    EXPECT_EQ(bodyof(peer.requests()[0]), "id=GET_SYS_INFO_ID");
}

TEST(Api, SetMcWithoutData)
{
    loopbackpeer peer({reply("retcode=\"1\""), reply("retcode=\"12\"")});
    LumekoTlsApi api("127.0.0.1", peer.port());
    // A null argument still sends the data field, only empty.
    EXPECT_EQ(api.SetMC(nullptr), 1);
    EXPECT_EQ(api.SetMC("%2d"), 12);
    EXPECT_EQ(bodyof(peer.requests()[0]), "data=&id=SET_MC_D_ID");
    // "data=" is 5 bytes, "&" 1 and "id=SET_MC_D_ID" 14, which makes 20.
    EXPECT_NE(peer.requests()[0].find("Content-Length: 20\r\n"), std::string::npos);
    // The percent sign goes out as given, so escaping is up to the caller.
    EXPECT_EQ(bodyof(peer.requests()[1]), "data=%2d&id=SET_MC_D_ID");
}

TEST(Api, ReceiveFailureNamesTheOperation)
{
    loopbackpeer peer({loopbackpeer::RESET});
    LumekoTlsApi api("127.0.0.1", peer.port());
    std::vector<std::string> names;
    try {
        api.GetObjectList(OBJ_TYPE_ROOT, names);
        FAIL() << "a reset connection read as a reply";
    } catch (const LumekoTlsFailure &e) {
        EXPECT_EQ(std::string(e.what()),
                  std::string(cp1251::lit<"LumekoTlsApi::GetObjectList: Ошибка при приеме данных (">.view()) +
                      std::to_string(testnet::resetcode()) + ")");
    }
}

TEST(Api, SilentPeerEndsInAReceiveFailure)
{
    loopbackpeer peer({loopbackpeer::SILENT});
    LumekoTlsApi api("127.0.0.1", peer.port(), 1);
    try {
        api.SetMC(nullptr);
        FAIL() << "a silent peer answered";
    } catch (const LumekoTlsFailure &e) {
        EXPECT_EQ(std::string(e.what()),
                  std::string(cp1251::lit<"LumekoTlsApi::SetMC: Ошибка при приеме данных (">.view()) +
                      std::to_string(netio::codeof(netio::neterror::WOULDBLOCK)) + ")");
    }
}

TEST(Api, OversizedReplyIsCutOff)
{
    loopbackpeer peer({"retcode=\"1\"" + std::string(REPLY_MAX, 'x'), "retcode=\"1\"" + std::string(REPLY_MAX - 13, 'x')});
    LumekoTlsApi api("127.0.0.1", peer.port());
    try {
        api.SetCertificate("");
        FAIL() << "an endless reply was taken";
    } catch (const LumekoTlsFailure &e) {
        EXPECT_EQ(std::string(e.what()), std::string(cp1251::lit<"LumekoTlsApi::SetCertificate: Ошибка при приеме данных (">.view()) +
                                             std::to_string(netio::codeof(netio::neterror::MESSAGESIZE)) + ")");
    }
    EXPECT_EQ(api.SetCertificate(""), 1) << "a reply of exactly the limit is taken";
}

TEST(Api, NoGatewayFailsEveryOperation)
{
    // Constructing the object does not throw without a listener; the connection is made by each
    // operation.
    LumekoTlsApi api("127.0.0.1", unusedport());
    std::string a, b, c, d;
    EXPECT_THROW(api.GetTokenInfo(a, b, c, d), LumekoTlsFailure);
    EXPECT_THROW(api.SetMC(nullptr), LumekoTlsFailure);
}

// LoginBsnSys throwing a scripted failure, to reach the last-error limit.
class failinglogin : public LumekoTlsApi {
public:
    using LumekoTlsApi::LumekoTlsApi;
    // Text of the failure that the next login throws.
    std::string next;
    // Does nothing, so that Login goes on to the overridden LoginBsnSys without looking for a
    // SID0.
    void GetSID0() override {}
    int LoginBsnSys(int, const std::string &) override { throw LumekoTlsFailure(next); }
};

TEST(Api, LastErrorKeepsAt255Characters)
{
    failinglogin api("127.0.0.1", 1);
    EXPECT_EQ(api.LastError(), "");
    api.next = std::string(300, 'L');
    // Login turns the exception into a return value of 0 and keeps its text for LastError, here
    // 255 of the 300 characters. The shorter text afterwards must replace it whole, with no L left
    // over.
    EXPECT_EQ(api.Login(1, "p"), 0);
    EXPECT_EQ(api.LastError(), std::string(255, 'L'));
    api.next = "short";
    EXPECT_EQ(api.Login(1, "p"), 0);
    EXPECT_EQ(api.LastError(), "short");
}

TEST(Api, LoginCatchesTransportFailure)
{
    // SID0 discovery is tested on its own; the transport failure is what is under test here.
    class nomedia : public LumekoTlsApi {
    public:
        using LumekoTlsApi::LumekoTlsApi;
        // Only this step is replaced; LoginBsnSys is the real one and fails when it connects.
        void GetSID0() override {}
    } api("127.0.0.1", unusedport());
    EXPECT_EQ(api.Login(3, "1111"), 0);
    EXPECT_EQ(api.LastError(), "::LumekoTlsTransport Failed connect to socket.");
}

} // namespace
