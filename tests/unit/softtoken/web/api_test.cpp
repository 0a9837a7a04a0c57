/*
 * Checks the token's web interface from the request text down to the stored state. Requests go
 * through the fixture's post and get, and the tests read retcode and other fields from the reply,
 * or search the returned page. A session begins with a login under state.sid0, whose reply gives
 * the sid2 that later operations must carry. Where a result has to outlive the process, a second
 * tokendevicestate is loaded from the same directory and asked again.
 */
#include "tests/unit/softtoken/tokenfixture.h"

#include "common/codepage.h"

namespace {

std::string encode(const std::string &s)
{
    // The installer's encoding: letters, digits and ~!*()' stay, every other byte is %xx.
    static const char digits[] = "0123456789abcdef";
    std::string out;
    // The unsigned type matters: a negative char would be invalid for isalnum and would give a
    // negative index in the shift below. As an example, '=' is 0x3d and becomes %3d, and a newline
    // becomes %0a.
    for (unsigned char c : s) {
        if (std::isalnum(c) || std::string_view("~!*()'").find(static_cast<char>(c)) != std::string_view::npos) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(digits[c >> 4]);
            out.push_back(digits[c & 15]);
        }
    }
    return out;
}

} // namespace

using api = tokenfixture;

TEST_F(api, login)
{
    struct row {
        const char *why;
        std::string body;
        std::string sid;
        const char *retcode;
    } rows[] = {
        {"right PIN", "user=1&pin=2468&id=LOGIN", state.sid0, "1"},
        {"wrong PIN", "user=1&pin=1111&id=LOGIN", state.sid0, "29"},
        {"no PIN field", "user=1&id=LOGIN", state.sid0, "29"},
        {"no account chosen (the installer's default)", "user=0&pin=2468&id=LOGIN", state.sid0, "30"},
        {"unknown account", "user=9&pin=2468&id=LOGIN", state.sid0, "30"},
        {"account not a number", "user=x&pin=2468&id=LOGIN", state.sid0, "30"},
        {"no account field", "pin=2468&id=LOGIN", state.sid0, "30"},
        {"not the token's SID0", "user=1&pin=2468&id=LOGIN", "0000", "3"},
        {"empty SID (a call before any login)", "user=1&pin=2468&id=LOGIN", "", "3"},
    };
    // The rows share one token, so failed logins add up. Only two rows give 29 for account 1,
    // which stays below the five in a row that lock it; rows added here must keep that in mind.
    for (const row &r : rows) {
        SCOPED_TRACE(r.why);
        std::string reply = post(r.sid, r.body);
        EXPECT_EQ(field(reply, "retcode"), r.retcode);
        if (std::string(r.retcode) == "1") {
            // A session id is issued only with retcode 1 and has 32 characters; a refusal must not
            // carry one.
            EXPECT_EQ(field(reply, "sid2").size(), 32u);
        } else {
            EXPECT_EQ(field(reply, "sid2"), "<none>");
        }
    }
}

TEST_F(api, fifthwrongpinlockstheaccountuntilunlocked)
{
    const std::string wrong = "user=1&pin=0000&id=LOGIN";
    // A right PIN clears the count: three wrong, one right, then four more wrong still only 29.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(field(post(state.sid0, wrong), "retcode"), "29");
    EXPECT_EQ(field(post(state.sid0, "user=1&pin=2468&id=LOGIN"), "retcode"), "1");
    // Had the right PIN not cleared the count, the second of these attempts would already be the
    // fifth wrong one and would return 25.
    for (int i = 1; i <= 4; ++i)
        EXPECT_EQ(field(post(state.sid0, wrong), "retcode"), "29") << "attempt " << i;
    EXPECT_EQ(field(post(state.sid0, wrong), "retcode"), "25") << "the fifth in a row locks";
    EXPECT_EQ(field(post(state.sid0, "user=1&pin=2468&id=LOGIN"), "retcode"), "25") << "locked means locked";
    // otherpins starts with the PIN of account 2, since account 1 uses made's main PIN. The
    // failure count is therefore kept per account.
    EXPECT_EQ(field(post(state.sid0, "user=2&pin=" + made.otherpins[0] + "&id=LOGIN"), "retcode"), "1")
        << "other accounts are not affected";

    // The lock is kept in the state directory, like a device keeps it across power cycles.
    tokendevicestate reloaded;
    std::string error;
    ASSERT_TRUE(reloaded.load(dir, error));
    // The right PIN gives LOGIN_LOCKED on a freshly loaded object, so the lock came from disk.
    // After unlock the same PIN works again: unlocking leaves the PIN as it was.
    EXPECT_EQ(reloaded.login(1, "2468"), LOGIN_LOCKED);
    ASSERT_TRUE(reloaded.unlock(1));
    EXPECT_EQ(reloaded.login(1, "2468"), LOGIN_OK);
}

TEST_F(api, operationsneedasession)
{
    // The session is checked before the operation's own data: the empty SET_MC_D_ID here gets 3,
    // while the same body under a valid session gets 5.
    for (const char *body : {"id=GET_SYS_INFO_ID", "id=GET_OBJ_LIST_ID&obj_type=2", "id=GET_OBJ_CERT_D_ID&obj_id=root-1",
                             "data=x&id=SET_CERT_D_ID", "data=&id=SET_MC_D_ID"}) {
        SCOPED_TRACE(body);
        EXPECT_EQ(field(post("", body), "retcode"), "3");
        EXPECT_EQ(field(post(state.sid0, body), "retcode"), "3") << "SID0 is only for the login";
        EXPECT_EQ(field(post("deadbeef", body), "retcode"), "3");
    }
    EXPECT_FALSE(web->loggedin());
}

TEST_F(api, tokeninfoandobjects)
{
    std::string sid2 = login(1, "2468");
    ASSERT_EQ(sid2.size(), 32u);
    EXPECT_TRUE(web->loggedin());

    std::string info = post(sid2, "id=GET_SYS_INFO_ID");
    EXPECT_EQ(field(info, "retcode"), "1");
    EXPECT_EQ(field(info, "serial"), state.serial);
    EXPECT_EQ(field(info, "devcfg").find("RQ271"), std::string::npos);
    EXPECT_NE(field(info, "rnginitdate"), "<none>");
    EXPECT_NE(field(info, "buildid"), "<none>");

    struct row {
        const char *type;
        const char *retcode;
        // The expected list of object ids, or nullptr where the data is not compared. Type 1 is
        // known but has no objects, so it succeeds with an empty list; type 7 and an empty type
        // are refused with 2.
        const char *data;
    } lists[] = {{"2", "1", "root-1"}, {"5", "1", "ca-1"}, {"3", "1", "tls-1"}, {"1", "1", ""}, {"7", "2", nullptr}, {"", "2", nullptr}};
    for (const row &r : lists) {
        SCOPED_TRACE(r.type);
        std::string reply = post(sid2, std::string("id=GET_OBJ_LIST_ID&obj_type=") + r.type);
        EXPECT_EQ(field(reply, "retcode"), r.retcode);
        if (r.data != nullptr) {
            EXPECT_EQ(field(reply, "data"), r.data);
        }
    }

    std::string root = field(post(sid2, "id=GET_OBJ_CERT_D_ID&obj_id=root-1"), "data");
    // rfind with position 0 can match only at the very start, so this is a prefix test that
    // doesn't scan the rest of the text.
    EXPECT_EQ(root.rfind("-----BEGIN CMS-----\n", 0), 0u) << "a root travels in its container";
    EXPECT_NE(root.find("-----END CMS-----\n"), std::string::npos);
    std::string ca = field(post(sid2, "id=GET_OBJ_CERT_D_ID&obj_id=ca-1"), "data");
    EXPECT_EQ(ca.rfind("-----BEGIN CERTIFICATE-----\n", 0), 0u);
    EXPECT_LT(ca.size(), 8192u);
    EXPECT_EQ(field(post(sid2, "id=GET_OBJ_CERT_D_ID&obj_id=root-9"), "retcode"), "4");
    // With a valid session an unknown operation gets 2, and an unknown object, as above, gets 4.
    EXPECT_EQ(field(post(sid2, "id=NO_SUCH_ID"), "retcode"), "2");
}

TEST_F(api, businesssystems)
{
    std::string sid2 = login(1, "2468");
    // This record names a gate but no auxiliary host, which is why choosing it below must announce
    // LOCAL_NEW_GATE alone.
    const std::string gateonly = "name=Second\ngatehost=second.test\ngateurl=https://second.test/app/\n";
    EXPECT_EQ(field(post(sid2, "data=" + encode(gateonly) + "&id=SET_MC_D_ID"), "retcode"), "1");
    EXPECT_EQ(field(post(sid2, "data=" + encode(gateonly) + "&id=SET_MC_D_ID"), "retcode"), "12") << "the same record again";
    EXPECT_EQ(field(post(sid2, "data=" + encode("garbage") + "&id=SET_MC_D_ID"), "retcode"), "5");
    EXPECT_EQ(field(post(sid2, "data=&id=SET_MC_D_ID"), "retcode"), "5");
    EXPECT_EQ(field(post(sid2, "data=50%&id=SET_MC_D_ID"), "retcode"), "2") << "an unencoded % is refused";
    // One system came with the token and one was added above. The duplicate and the malformed
    // records must have left nothing behind, as the bs numbers used below are positions in this
    // list.
    ASSERT_EQ(state.systemlist().size(), 2u);

    // Choosing on the web page announces new settings: gate only, or gate and auxiliary.
    uint8_t result = 0;
    std::string page = post(sid2, "id=CHOOSE_BS&bs=2", &result);
    // The result byte is a set of flags compared as a whole, so an extra LOCAL_NEW_AUX would fail
    // too. System 1 has both parts and must raise both flags.
    EXPECT_EQ(result, LOCAL_DONE | LOCAL_NEW_GATE);
    EXPECT_NE(page.find("second.test"), std::string::npos);
    std::vector<uint8_t> block;
    ASSERT_TRUE(state.gateblock(block));
    EXPECT_NE(std::string(block.begin(), block.end()).find("https://second.test/app/"), std::string::npos);
    post(sid2, "id=CHOOSE_BS&bs=1", &result);
    EXPECT_EQ(result, LOCAL_DONE | LOCAL_NEW_GATE | LOCAL_NEW_AUX);
    post(sid2, "id=CHOOSE_BS&bs=3", &result);
    EXPECT_EQ(result, LOCAL_DONE) << "no such system: no new settings";
    post(state.sid0, "id=CHOOSE_BS&bs=2", &result);
    EXPECT_EQ(result, LOCAL_DONE) << "SID0 cannot choose";
    // System 1 was the last valid choice. Neither the unknown number 3 nor the attempt under SID0
    // to pick system 2 may have replaced it.
    EXPECT_EQ(state.chosensystem()->gatehost, "gate.lumeko.test");
}

TEST_F(api, pages)
{
    uint8_t result = 0;
    std::string start = get("/lumekolocal/" + state.sid0 + "/", &result);
    EXPECT_EQ(result, LOCAL_DONE);
    EXPECT_EQ(start.rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
    EXPECT_NE(start.find("charset=windows-1251"), std::string::npos);
    // Pages are sent in windows-1251 while this source is UTF-8, so the expected text is converted
    // before the search; the raw literal would not match.
    EXPECT_NE(start.find(std::string(cp1251::lit<"Войти">.view())), std::string::npos);

    std::string wrong = post(state.sid0, "id=WEBLOGIN&user=1&pin=9");
    EXPECT_NE(wrong.find(std::string(cp1251::lit<"Неверный PIN.">.view())), std::string::npos);
    std::string none = post(state.sid0, "id=WEBLOGIN&user=0&pin=2468");
    EXPECT_NE(none.find(std::string(cp1251::lit<"Выберите учетную запись.">.view())), std::string::npos);
    // Leaving out the account must lead to its own message, not to the one for a wrong PIN, even
    // though the PIN given here is right.
    EXPECT_EQ(none.find(std::string(cp1251::lit<"Неверный PIN.">.view())), std::string::npos);
    EXPECT_FALSE(web->loggedin());
    std::string list = post(state.sid0, "id=WEBLOGIN&user=1&pin=2468");
    EXPECT_TRUE(web->loggedin());
    EXPECT_NE(list.find("CHOOSE_BS"), std::string::npos);
    EXPECT_NE(list.find(std::string(cp1251::lit<"Демонстрационная бизнес-система">.view())), std::string::npos);

    std::string logo = get("/lumekolocal/logo.png");
    EXPECT_NE(logo.find("Content-Type: image/png"), std::string::npos);
    EXPECT_NE(logo.find("\x89PNG\r\n\x1a\n"), std::string::npos);

    EXPECT_EQ(get("/lumekolocal/nosuchsession/").rfind("HTTP/1.1 404", 0), 0u);
    EXPECT_EQ(get("/elsewhere").rfind("HTTP/1.1 404", 0), 0u);
    std::string bad = [&] {
        std::string out;
        std::string req = "BROKEN\r\n\r\n";
        // This goes to piece directly and whole, because feed expects LOCAL_MORE for each piece
        // before the last, and a malformed request may be answered as soon as its first line is
        // seen.
        web->piece(0, reinterpret_cast<const uint8_t *>(req.data()), req.size(), out);
        return out;
    }();
    EXPECT_EQ(bad.rfind("HTTP/1.1 400", 0), 0u);
    // After a refused request the channel starts clean.
    EXPECT_EQ(get("/lumekolocal/logo.png").rfind("HTTP/1.1 200", 0), 0u);
}

TEST_F(api, everyreplyfitsoneexchange)
{
    std::string sid2 = login(1, "2468");
    // Together with the system that came with the token this offers 17 records. The replies are
    // not checked, so the last may already be refused; what counts is that the store is full
    // afterwards. The number in the name and host keeps the records distinct, as a repeated record
    // gets 12 and takes no place.
    for (int i = 0; i < 16; ++i) {
        std::string r = "name=System" + std::to_string(i) + "\ngatehost=s" + std::to_string(i) + ".test\ngateurl=https://s.test/" +
                        std::string(60, 'p') + "\n";
        post(sid2, "data=" + encode(r) + "&id=SET_MC_D_ID");
    }
    EXPECT_EQ(field(post(sid2, "data=" + encode("name=Extra\ngatehost=e.test\ngateurl=https://e.test/\n") + "&id=SET_MC_D_ID"), "retcode"), "13")
        << "the store is full";
    std::string page = get("/lumekolocal/" + sid2 + "/");
    // With the store full the listing is near its longest, and it must still fit in WEB_REPLY_MAX
    // and come back as a normal page.
    EXPECT_LE(page.size(), WEB_REPLY_MAX);
    EXPECT_EQ(page.rfind("HTTP/1.1 200", 0), 0u);
}

TEST_F(api, webunlockwiththeunlockcode)
{
    for (int i = 0; i < PIN_TRIES; ++i)
        post(state.sid0, "user=1&pin=0000&id=LOGIN");
    ASSERT_EQ(field(post(state.sid0, "user=1&pin=2468&id=LOGIN"), "retcode"), "25");
    ASSERT_EQ(made.puk.size(), 8u);

    struct row {
        const char *why;
        std::string body;
        const char *message; // UTF-8, shown on the page
    } rows[] = {
        {"wrong code", "id=WEBUNLOCK&user=1&puk=00000000&pin=97531", "Неверный код разблокировки."},
        {"no code", "id=WEBUNLOCK&user=1&pin=97531", "Неверный код разблокировки."},
        {"new PIN too short", "id=WEBUNLOCK&user=1&puk=" + made.puk + "&pin=12", "Новый PIN: от 4 до 16 цифр."},
        {"new PIN not digits", "id=WEBUNLOCK&user=1&puk=" + made.puk + "&pin=abcd", "Новый PIN: от 4 до 16 цифр."},
        {"right code", "id=WEBUNLOCK&user=1&puk=" + made.puk + "&pin=97531", "Учетная запись разблокирована, PIN изменен."},
    };
    // The order matters: the row with the right code and a valid PIN changes the PIN and lifts the
    // lock, so it comes last. The rows before it must leave the account locked and the code
    // usable.
    for (const row &r : rows) {
        SCOPED_TRACE(r.why);
        EXPECT_NE(post(state.sid0, r.body).find(utf8toansi(r.message)), std::string::npos);
    }
    // Retcode 29 instead of 25 shows that the lock is gone and that just the PIN is wrong now.
    EXPECT_EQ(field(post(state.sid0, "user=1&pin=2468&id=LOGIN"), "retcode"), "29") << "the old PIN is gone";
    EXPECT_EQ(field(post(state.sid0, "user=1&pin=97531&id=LOGIN"), "retcode"), "1");
}

TEST_F(api, unlockcodeblocksaftertenwrongtries)
{
    // The loop makes PUK_TRIES - 1 wrong tries, and the next one reports the block itself. The
    // account is never locked by PIN here, so wrong codes count even when there is nothing to
    // unlock.
    for (int i = 1; i < PUK_TRIES; ++i)
        EXPECT_EQ(state.unlockwithpuk(1, "00000000", "1357"), UNLOCK_WRONG_PUK) << "try " << i;
    EXPECT_EQ(state.unlockwithpuk(1, "00000000", "1357"), UNLOCK_PUK_BLOCKED);
    // Once blocked, the right code is no longer accepted, so the block is decided ahead of the
    // comparison's outcome.
    EXPECT_EQ(state.unlockwithpuk(1, made.puk, "1357"), UNLOCK_PUK_BLOCKED) << "blocked for good";
    tokendevicestate reloaded;
    std::string error;
    ASSERT_TRUE(reloaded.load(dir, error));
    EXPECT_EQ(reloaded.unlockwithpuk(1, made.puk, "1357"), UNLOCK_PUK_BLOCKED) << "kept in the state";
}
