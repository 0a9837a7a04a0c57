#include "installer/api/lumekotlsapi.h"

#include "common/bytecursor.h"
#include "common/codepage.h"
#include "common/files.h"
#include "common/netio.h"
#include "installer/api/framing.h"
#include "installer/api/lumekotlsfailure.h"
#include "installer/api/lumekotlstransport.h"
#include "installer/api/sessiondiscovery.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr auto GETSID0_UNREADABLE = cp1251::lit<"LumekoTlsApi::GetSID0 не удалось прочитать rerevuz.url">;
constexpr auto GETSID0_NOSID = cp1251::lit<"LumekoTlsApi::GetSID0 SID0 не найден.">;
constexpr auto LOGIN_NOSID2 = cp1251::lit<"LumekoTlsApi::LoginBsnSys SID2 не обнаружен.">;

std::string cut(std::string text, size_t most)
{
    if (text.size() > most)
        text.resize(most);
    return text;
}

} // namespace

LumekoTlsApi::LumekoTlsApi(std::string host, uint16_t port, int idleseconds)
    : host_(std::move(host)), port_(port), idleseconds_(idleseconds)
{
    // The API object is the installer's first user of sockets; a failure here shows as the
    // connect's, at the first call.
    netio::startup();
}

std::string LumekoTlsApi::call(const std::string &sid, const std::string &body, std::string_view prefix)
{
    // Connect first: a gateway that is not there stops the call before anything is built.
    LumekoTlsTransport transport(host_, port_, idleseconds_);
    return exchange(transport, buildrequest(sid, body), prefix);
}

int LumekoTlsApi::Login(int account, const std::string &pin)
{
    try {
        if (sid0loaded_ == 0) {
            GetSID0();
            sid0loaded_ = 1;
        }
        return LoginBsnSys(account, pin);
    } catch (const LumekoTlsFailure &failure) {
        std::printf("Exception: [%s]", failure.what());
        // What the bare failure text cannot say, once per run: where nothing answered.
        if (gatewayunreachable(failure.what()) && !unreachabletold_) {
            unreachabletold_ = true;
            std::fputs(("\n" + startnote_ + describeunreachable(host_, port_)).c_str(), stdout);
        }
        std::fflush(stdout);
        lasterror_ = cut(failure.what(), LASTERROR_MAX);
        return API_CAUGHT;
    }
}

void LumekoTlsApi::GetSID0()
{
    std::string found;
    const std::vector<std::string> roots = mediaroots();
    for (const auto &root : roots) {
        if (files::exists(files::joinpath(root, "rerevuz.url").c_str())) {
            found = root;
            break;
        }
    }
    if (found.empty())
        std::fputs(describesearch(roots).c_str(), stdout);
    std::string sid0;
    sid0read outcome = found.empty() ? sid0read::UNREADABLE : readsid0(files::joinpath(found, "rerevuz.url"), sid0);
    if (outcome == sid0read::UNREADABLE)
        throw LumekoTlsFailure(std::string(GETSID0_UNREADABLE.view()));
    if (outcome == sid0read::NOSID)
        throw LumekoTlsFailure(std::string(GETSID0_NOSID.view()));
    sid0_ = cut(sid0, SID_MAX);
    // Said only should the gateway then not answer: a run that works prints nothing more.
    startnote_ = describestart(found, startgateway(found));
}

int LumekoTlsApi::LoginBsnSys(int account, const std::string &pin)
{
    std::string body = "user=" + std::to_string(account) + "&pin=" + pin + "&id=LOGIN";
    std::string reply = call(sid0_, body, "LumekoTlsApi::LoginBsnSys ");
    int result = returncode(reply);
    if (result != API_OK)
        return result;
    std::string sid2;
    if (!replyfield(reply, "sid2", sid2) || sid2.empty())
        throw LumekoTlsFailure(std::string(LOGIN_NOSID2.view()));
    sid2_ = cut(sid2, SID_MAX);
    return API_OK;
}

int LumekoTlsApi::GetTokenInfo(std::string &devcfg, std::string &serial, std::string &rnginitdate,
                               std::string &buildid)
{
    std::string reply = call(sid2_, "id=GET_SYS_INFO_ID", "LumekoTlsApi::GetTokenInfo: ");
    int result = returncode(reply);
    if (result != API_OK)
        return result;
    std::string d, s, r, b;
    if (!replyfield(reply, "devcfg", d) || !replyfield(reply, "serial", s) || !replyfield(reply, "rnginitdate", r))
        return API_FIELD_MISSING;
    if (!replyfield(reply, "buildid", b))
        b.clear();
    devcfg = d;
    serial = s;
    rnginitdate = r;
    buildid = b;
    return API_OK;
}

int LumekoTlsApi::GetObjectList(int type, std::vector<std::string> &names)
{
    std::string reply =
        call(sid2_, "id=GET_OBJ_LIST_ID&obj_type=" + std::to_string(type), "LumekoTlsApi::GetObjectList: ");
    int result = returncode(reply);
    if (result != API_OK)
        return result;
    std::string data;
    if (!replyfield(reply, "data", data))
        return API_FIELD_MISSING;
    bytecursor rest{std::string_view(data)};
    while (!rest.empty())
        names.emplace_back(rest.field(';').text());
    return API_OK;
}

int LumekoTlsApi::GetObject(const std::string &id, uint8_t *buffer, size_t &length)
{
    std::string reply = call(sid2_, "id=GET_OBJ_CERT_D_ID&obj_id=" + id, "LumekoTlsApi::GetObject: ");
    int result = returncode(reply);
    if (result != API_OK)
        return result;
    std::string data;
    if (!replyfield(reply, "data", data))
        return API_FIELD_MISSING;
    if (length < data.size())
        return API_BUFFER_SMALL;
    if (!data.empty())
        std::memcpy(buffer, data.data(), data.size());
    length = data.size();
    return API_OK;
}

int LumekoTlsApi::SetCertificate(const std::string &data)
{
    return returncode(call(sid2_, "data=" + data + "&id=SET_CERT_D_ID", "LumekoTlsApi::SetCertificate: "));
}

int LumekoTlsApi::SetMC(const char *data)
{
    std::string body = "data=";
    if (data != nullptr)
        body += data;
    body += "&id=SET_MC_D_ID";
    return returncode(call(sid2_, body, "LumekoTlsApi::SetMC: "));
}
