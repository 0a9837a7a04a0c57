#include "gateway/shell/diagnose.h"

#include "common/gatewayport.h"
#include "common/instancelock.h"
#include "common/pcsc.h"
#include "common/tokenproto.h"
#include "gateway/shell/diagnoseadvice.h"
#include "gateway/shell/programinfo.h"
#include "gateway/token/gatesettings.h"
#include "gateway/token/readerlist.h"
#include "gateway/token/settingsblock.h"
#include "gateway/token/settingsloader.h"
#include "gateway/token/tokendevice.h"

#include <QtGlobal>

#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

// The readers and whether each holds a card, from one status query without waiting.
void listreaders(diagnosis &d)
{
    SCARDCONTEXT context = 0;
    LONG rc = SCardEstablishContext(SCARD_SCOPE_USER, nullptr, nullptr, &context);
    if (rc != SCARD_S_SUCCESS) {
        d.pcscerror = pcscerrortext(rc);
        return;
    }
    d.pcscservice = true;
    readerlist names;
    names.fetch(static_cast<intptr_t>(context)); // no readers listed: none shown
    std::size_t at = 0;
    while (const char *name = names.next(at)) {
        SCARD_READERSTATE state{};
        state.szReader = name;
        state.dwCurrentState = SCARD_STATE_UNAWARE;
        bool card = SCardGetStatusChange(context, 0, &state, 1) == SCARD_S_SUCCESS &&
                    (state.dwEventState & SCARD_STATE_PRESENT) != 0;
        d.readers.push_back({name, card, false});
    }
    SCardReleaseContext(context);
}

void checktoken(diagnosis &d)
{
    tokendevice token;
    if (!token.connecttoken())
        return;
    d.tokenconnected = true;
    for (auto &r : d.readers)
        r.token = r.name == token.readername();
    std::uint16_t none = 0;
    d.ping = token.exchange(INS_PING, nullptr, none, nullptr, 0);
    if (d.ping == 0)
        readtokensettings(token, d);
    token.disconnect();
}

std::string lockstate(bool &busy)
{
    instancelock probe;
    lockresult result = probe.acquire();
    busy = result == lockresult::BUSY;
    switch (result) {
    case lockresult::HELD:
        return "свободна (шлюз этого пользователя не запущен)";
    case lockresult::BUSY:
        return "занята: шлюз этого пользователя запущен";
    default:
        return "недоступна (имя занято другим пользователем, личной папки нет)";
    }
}

const char *yesno(bool value)
{
    return value ? "да" : "нет";
}

} // namespace

void readtokensettings(tokenlink &token, diagnosis &out)
{
    gatesettings s = initialgatesettings();
    out.settingsread = fetchgateblock(token, s, std::time(nullptr));
    fetchauxblock(token, s);
    out.gatehost = s.gatehost;
    out.auxhost = s.auxhost;
    char host[SETTINGS_TEXT] = {};
    int port = 0;
    if (s.proxytext[0] != 0 && splitproxy(s.proxytext, host, sizeof host, port)) {
        out.proxyhost = host;
        out.proxyport = port;
    }
    out.proxylogin = s.proxycredentials[0] != 0;
    // The login and password stay in this function's copy only.
    std::memset(s.proxycredentials, 0, sizeof s.proxycredentials);
    std::memset(s.proxyauthheader, 0, sizeof s.proxyauthheader);
}

diagnosis diagnose()
{
    diagnosis d;
    listreaders(d);
    if (d.pcscservice)
        checktoken(d);
    d.port = findportholderon(loopbackaddress::IPV4, GATEWAY_PORT);
    d.port6 = findportholderon(loopbackaddress::IPV6, GATEWAY_PORT);
    d.lockstate = lockstate(d.lockbusy);
    return d;
}

std::string formatdiagnosis(const diagnosis &d)
{
    std::string out;
    auto line = [&out](const std::string &text) { out += text + "\n"; };
    line(std::string("tokengate ") + PROGRAM_VERSION);
    line(std::string("Qt: ") + qVersion() + " (сборка с " + QT_VERSION_STR + ")");
    line(std::string(pcsclibraryname()) + ": " + pcsclibraryversion() + " (заголовки сборки)");
    line("OpenSSL: не подключён (TLS выполняет токен)");
    if (!d.pcscservice) {
        line("PC/SC: служба недоступна: " + d.pcscerror);
    } else {
        line("PC/SC: считывателей " + std::to_string(d.readers.size()));
        for (const auto &r : d.readers)
            line("  " + r.name + (r.card ? ": карта есть" : ": карты нет") +
                 (r.token ? " <- токен" : ""));
    }
    line(std::string("токен подключён: ") + yesno(d.tokenconnected));
    if (d.ping >= 0)
        line("INS_PING: ответ " + std::to_string(d.ping) + (d.ping == 0 ? " (токен отвечает)" : ""));
    if (d.settingsread || !d.gatehost.empty()) {
        line("шлюз (gate): " + d.gatehost);
        line("вспомогательный сервер (aux): " + d.auxhost);
        if (d.proxyhost.empty())
            line("HTTPS прокси: не используется");
        else
            line("HTTPS прокси: " + d.proxyhost + ":" + std::to_string(d.proxyport) +
                 (d.proxylogin ? " (с логином)" : ""));
    }
    for (const portholder &p : {d.port, d.port6})
        line(std::string("порт ") + addresstext(p.address) + ":" + std::to_string(GATEWAY_PORT) + ": " +
             describeholder(p));
    line("блокировка единственного запуска: " + d.lockstate);
    line(std::string("токен пригоден к работе: ") + yesno(d.tokenusable()));
    out += diagnosisadvice(d);
    return out;
}

int rundiagnosis()
{
    diagnosis d = diagnose();
    std::string text = formatdiagnosis(d);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
    return d.tokenusable() ? 0 : 1;
}
