#include "softtoken/web/webservice.h"

#include "common/bytecursor.h"
#include "common/codepage.h"
#include "softtoken/web/form.h"
#include "softtoken/web/logo.h"
#include "softtoken/web/pages.h"


namespace {

constexpr std::string_view LOCAL_PREFIX = "/lumekolocal";
constexpr std::string_view HTML = "text/html; charset=windows-1251";
constexpr std::string_view TEXT = "text/plain; charset=windows-1251";

const char *reason(int status)
{
    switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 413: return "Content Too Large";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    default: return "Error";
    }
}

webreply htmlreply(int status, std::string body)
{
    webreply r;
    r.status = status;
    r.contenttype = HTML;
    r.body = std::move(body);
    return r;
}

// An API reply: name="value" fields, one per line. Values never hold a double quote.
webreply fields(std::initializer_list<std::pair<std::string_view, std::string>> list)
{
    webreply r;
    r.contenttype = TEXT;
    for (const auto &f : list) {
        r.body += f.first;
        r.body += "=\"";
        r.body += f.second;
        r.body += "\"\r\n";
    }
    return r;
}

webreply retcode(int code)
{
    return fields({{"retcode", std::to_string(code)}});
}

// A decimal account number 1-5, nothing else.
int accountnumber(const std::string *v)
{
    if (v == nullptr || v->size() != 1 || (*v)[0] < '1' || (*v)[0] > '0' + ACCOUNT_COUNT)
        return 0;
    return (*v)[0] - '0';
}

std::string loginfailure(int code)
{
    if (code == LOGIN_LOCKED)
        return std::string(cp1251::lit<"Учетная запись (PIN) заблокирована.">.view());
    if (code == LOGIN_NO_ACCOUNT)
        return std::string(cp1251::lit<"Выберите учетную запись.">.view());
    return std::string(cp1251::lit<"Неверный PIN.">.view());
}

std::string unlockmessage(int code)
{
    switch (code) {
    case UNLOCK_OK:
        return std::string(cp1251::lit<"Учетная запись разблокирована, PIN изменен.">.view());
    case UNLOCK_PUK_BLOCKED:
        return std::string(cp1251::lit<"Код разблокировки заблокирован.">.view());
    case UNLOCK_BAD_PIN:
        return std::string(cp1251::lit<"Новый PIN: от 4 до 16 цифр.">.view());
    default:
        return std::string(cp1251::lit<"Неверный код разблокировки.">.view());
    }
}

// A piece that starts with a request line for /lumekolocal (no empty lines before it) and
// holds the whole head, every field line sound. Only a sound head counts: body bytes after
// a request line (a head cut short, then the rest of a chunked body) must not.
bool beginsrequest(std::string_view in)
{
    if (in.empty() || in.front() < 'A' || in.front() > 'Z')
        return false;
    httprequest req;
    httpbody body;
    if (framehead(in, req, body) != framestatus::complete)
        return false;
    return req.target.compare(0, LOCAL_PREFIX.size(), LOCAL_PREFIX) == 0;
}

} // namespace

int webservice::unlock(const std::vector<formfield> &form)
{
    const std::string *puk = formvalue(form, "puk");
    const std::string *pin = formvalue(form, "pin");
    if (puk == nullptr || pin == nullptr)
        return UNLOCK_WRONG_PUK;
    return state.unlockwithpuk(accountnumber(formvalue(form, "user")), *puk, *pin);
}

webservice::webservice(tokendevicestate &s) : state(s) {}

void webservice::dropbuffers()
{
    for (std::string &b : buffers)
        b.clear();
    for (bodystream &u : uploads)
        u.reset();
}

void webservice::logoutall()
{
    sessions.clear();
}

const webservice::session *webservice::findsession(const std::string &sid) const
{
    for (const session &s : sessions)
        if (!sid.empty() && s.sid2 == sid)
            return &s;
    return nullptr;
}

std::string webservice::newsession(int account)
{
    if (sessions.size() >= WEB_SESSIONS)
        sessions.erase(sessions.begin());
    session s;
    s.sid2 = randomhex(16);
    s.account = account;
    sessions.push_back(s);
    return s.sid2;
}

uint8_t webservice::piece(uint8_t channel, const uint8_t *data, size_t len, std::string &out)
{
    if (channel >= WEB_CHANNELS)
        return LOCAL_REFUSED; // no such channel
    std::string &buf = buffers[channel];
    const std::string_view in(reinterpret_cast<const char *>(data), len);
    // The gateway has no command that abandons a request: a browser that leaves mid-upload,
    // or a piece lost to a transport failure, leaves a request here that will never be
    // whole, and the next request would be taken as its body. The gateway empties its
    // buffer when a browser leaves, so a new request always begins a piece; a piece that
    // begins with a whole head for this service's own path is that new request. A form
    // body cannot hold one (its blanks and line ends are encoded); only an upload whose
    // content holds such a head exactly at a piece boundary is misread, and its answer
    // then shows a wrong length or a 400, never a request lost without a reply.
    if ((!buf.empty() || uploads[channel].active()) && beginsrequest(in)) {
        buf.clear();
        uploads[channel].reset();
        ++dropped;
    }
    if (uploads[channel].active())
        return uploadbytes(channel, in, out);
    buf.append(in);
    httprequest req;
    // An upload is known by its head, before its body would outgrow the buffer.
    httpbody framing;
    if (framehead(buf, req, framing) == framestatus::complete && isupload(req)) {
        if (!framing.chunked && framing.length > UPLOAD_MAX) {
            buf.clear();
            out += render(htmlreply(413, errorpage(cp1251::lit<"Ошибка запроса">.view(), reason(413))));
            return LOCAL_DONE;
        }
        uploads[channel].begin(framing.chunked, framing.length);
        std::string rest = buf.substr(framing.start);
        buf.clear();
        return uploadbytes(channel, rest, out);
    }
    framestatus st = framerequest(buf, req);
    if (st == framestatus::needmore) {
        if (buf.size() <= HTTP_HEAD_MAX + HTTP_BODY_MAX)
            return LOCAL_MORE;
        req.errorstatus = 413;
        st = framestatus::error;
    }
    if (st == framestatus::error) {
        buf.clear();
        webreply r = htmlreply(req.errorstatus, errorpage(cp1251::lit<"Ошибка запроса">.view(), reason(req.errorstatus)));
        out += render(r);
        return LOCAL_DONE;
    }
    buf.erase(0, req.consumed);
    webreply r = handle(req);
    out += render(r);
    return static_cast<uint8_t>(LOCAL_DONE | r.bits);
}

bool webservice::isupload(const httprequest &req) const
{
    if (req.method != "POST")
        return false;
    std::string_view path = req.target;
    path = path.substr(0, path.find('?'));
    if (path.substr(0, LOCAL_PREFIX.size() + 1) != std::string(LOCAL_PREFIX) + "/")
        return false;
    path.remove_prefix(LOCAL_PREFIX.size() + 1);
    const size_t slash = path.find('/');
    if (slash == std::string_view::npos || path.substr(slash) != "/upload")
        return false;
    const std::string sid(path.substr(0, slash));
    return (!sid.empty() && sid == state.sid0) || findsession(sid) != nullptr;
}

uint8_t webservice::uploadbytes(uint8_t channel, std::string_view in, std::string &out)
{
    bodystream &u = uploads[channel];
    size_t used = 0;
    int errorstatus = 0;
    const framestatus st = u.feed(in, used, errorstatus);
    if (st == framestatus::needmore)
        return LOCAL_MORE;
    if (st == framestatus::error) {
        // The rest of a body that cannot be framed cannot be told from a next request.
        buffers[channel].clear();
        out += render(htmlreply(errorstatus, errorpage(cp1251::lit<"Ошибка запроса">.view(), reason(errorstatus))));
        return LOCAL_DONE;
    }
    // Bytes after the body stay for the next request, as after any other.
    buffers[channel].assign(in.substr(used));
    out += render(fields({{"retcode", "1"}, {"length", std::to_string(u.length())}, {"sha256", u.sha256hex()}}));
    u.reset();
    return LOCAL_DONE;
}

std::string webservice::render(const webreply &r)
{
    std::string s = "HTTP/1.1 " + std::to_string(r.status) + " " + reason(r.status) + "\r\n";
    s += "Content-Type: " + r.contenttype + "\r\n";
    s += "Content-Length: " + std::to_string(r.body.size()) + "\r\n";
    s += "Cache-Control: no-store\r\nConnection: close\r\n\r\n";
    if (s.size() + r.body.size() > WEB_REPLY_MAX) {
        webreply small;
        small.status = 500;
        small.contenttype = HTML;
        small.body = errorpage(cp1251::lit<"Ошибка">.view(), cp1251::lit<"Ответ слишком велик.">.view());
        return render(small);
    }
    return s + r.body;
}

webreply webservice::handle(const httprequest &req)
{
    std::string_view path = req.target;
    path = path.substr(0, path.find('?'));
    if (path.substr(0, LOCAL_PREFIX.size()) != LOCAL_PREFIX)
        return htmlreply(404, errorpage(cp1251::lit<"Адрес не найден">.view(), req.target));
    path.remove_prefix(LOCAL_PREFIX.size());
    if (!path.empty() && path.front() == '/')
        path.remove_prefix(1);
    if (req.method != "GET" && req.method != "POST")
        return htmlreply(405, errorpage(cp1251::lit<"Ошибка запроса">.view(), reason(405)));
    if (path == "logo.png" && req.method == "GET") {
        webreply r;
        r.contenttype = "image/png";
        r.body.assign(logopng());
        return r;
    }
    // /lumekolocal/<sid>/ — the SID is the first path segment.
    std::string sid(path.substr(0, path.find('/')));
    std::vector<formfield> form;
    if (req.method == "POST")
        form = parseform(req.body);
    const std::string *id = formvalue(form, "id");
    if (req.method == "POST" && id != nullptr && *id != "WEBLOGIN" && *id != "WEBUNLOCK" && *id != "CHOOSE_BS")
        return api(sid, *id, form);
    return page(req, sid, form);
}

webreply webservice::api(const std::string &sid, const std::string &id, const std::vector<formfield> &form)
{
    if (id == "LOGIN") {
        if (sid != state.sid0)
            return retcode(API_NO_SESSION);
        const std::string *pin = formvalue(form, "pin");
        int account = accountnumber(formvalue(form, "user"));
        int code = pin == nullptr ? LOGIN_WRONG_PIN : state.login(account, *pin);
        if (code != LOGIN_OK)
            return retcode(code);
        return fields({{"retcode", "1"}, {"sid2", newsession(account)}});
    }
    if (findsession(sid) == nullptr)
        return retcode(API_NO_SESSION);
    if (id == "GET_SYS_INFO_ID")
        return fields({{"retcode", "1"}, {"devcfg", state.devcfg}, {"serial", state.serial},
                       {"rnginitdate", state.rnginitdate}, {"buildid", state.buildid}});
    if (id == "GET_OBJ_LIST_ID") {
        const std::string *t = formvalue(form, "obj_type");
        certkind kind;
        if (t != nullptr && *t == "2")
            kind = certkind::root;
        else if (t != nullptr && *t == "5")
            kind = certkind::ca;
        else if (t != nullptr && *t == "1")
            kind = certkind::sign;
        else if (t != nullptr && *t == "3")
            kind = certkind::tls;
        else
            return retcode(API_BAD_REQUEST);
        std::string data;
        for (const std::string &name : state.certs.list(kind))
            data += (data.empty() ? "" : ";") + name;
        return fields({{"retcode", "1"}, {"data", data}});
    }
    if (id == "GET_OBJ_CERT_D_ID") {
        const std::string *oid = formvalue(form, "obj_id");
        const heldcert *c = oid == nullptr ? nullptr : state.certs.find(*oid);
        if (c == nullptr)
            return retcode(API_NO_OBJECT);
        return fields({{"retcode", "1"}, {"data", certstore::objecttext(*c)}});
    }
    if (id == "SET_CERT_D_ID" || id == "SET_MC_D_ID") {
        // The value was percent-decoded by parseform; a stray "%" means the sender did
        // not encode it, so the text cannot be trusted to be what was meant.
        const formfield *field = nullptr;
        for (const formfield &f : form)
            if (field == nullptr && f.name == "data")
                field = &f;
        if (field == nullptr || !field->exact)
            return retcode(CERT_BAD_INPUT);
        const std::string *data = &field->value;
        if (id == "SET_CERT_D_ID")
            return retcode(state.certs.install(*data, state.cardtime()));
        return retcode(state.addsystem(*data));
    }
    return retcode(API_BAD_REQUEST);
}

webreply webservice::page(const httprequest &req, const std::string &sid, const std::vector<formfield> &form)
{
    const std::string *id = formvalue(form, "id");
    if (!sid.empty() && sid == state.sid0) {
        if (req.method == "POST" && id != nullptr && *id == "WEBLOGIN") {
            int account = accountnumber(formvalue(form, "user"));
            const std::string *pin = formvalue(form, "pin");
            int code = pin == nullptr ? LOGIN_WRONG_PIN : state.login(account, *pin);
            if (code != LOGIN_OK)
                return htmlreply(200, loginpage(state.sid0, loginfailure(code)));
            std::string sid2 = newsession(account);
            size_t chosen = 0;
            for (size_t i = 0; i < state.systemlist().size(); ++i)
                if (state.chosensystem() == &state.systemlist()[i])
                    chosen = i + 1;
            return htmlreply(200, systemspage(sid2, state.systemlist(), chosen, {}));
        }
        if (req.method == "POST" && id != nullptr && *id == "WEBUNLOCK")
            return htmlreply(200, loginpage(state.sid0, unlockmessage(unlock(form))));
        return htmlreply(200, loginpage(state.sid0, {}));
    }
    if (findsession(sid) == nullptr)
        return htmlreply(404, errorpage(cp1251::lit<"Сеанс не найден">.view(),
                                        cp1251::lit<"Откройте стартовую страницу электронного ключа и войдите снова.">.view()));
    size_t chosen = 0;
    for (size_t i = 0; i < state.systemlist().size(); ++i)
        if (state.chosensystem() == &state.systemlist()[i])
            chosen = i + 1;
    if (req.method == "POST" && id != nullptr && *id == "CHOOSE_BS") {
        const std::string *bs = formvalue(form, "bs");
        bytecursor text(bs == nullptr ? std::string_view() : std::string_view(*bs));
        uint64_t n = 0;
        if (!text.decimal(n, SIZE_MAX) || !text.empty() || !state.choose(static_cast<size_t>(n)))
            return htmlreply(200, systemspage(sid, state.systemlist(), chosen,
                                              cp1251::lit<"Не удалось выбрать бизнес-систему.">.view()));
        const bsrecord *r = state.chosensystem();
        webreply out = htmlreply(200, chosenpage(sid, *r));
        out.bits = static_cast<uint8_t>(LOCAL_NEW_GATE | (r->hasaux() ? LOCAL_NEW_AUX : 0));
        return out;
    }
    return htmlreply(200, systemspage(sid, state.systemlist(), chosen, {}));
}
