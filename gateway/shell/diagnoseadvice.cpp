#include "gateway/shell/diagnoseadvice.h"

#include "common/gatewayport.h"

namespace {

bool tokenreaderseen(const diagnosis &d)
{
    for (const auto &r : d.readers)
        if (r.name.rfind("Corvalent KARVEX", 0) == 0 && r.card)
            return true;
    return false;
}

} // namespace

std::string diagnosisadvice(const diagnosis &d)
{
    std::string out = "что делать:\n";
    auto advise = [&out](const char *text) { out += std::string("  - ") + text + "\n"; };
    const size_t header = out.size();
    if (!d.pcscservice)
        advise("служба PC/SC (pcscd) недоступна: установите и запустите её "
               "(apt install pcscd; systemctl enable --now pcscd.socket)");
    else if (!d.tokenconnected)
        advise(tokenreaderseen(d)
                   ? "токен виден, но не открывается: извлеките его и подключите снова"
                   : "токен не найден: подключите токен; pcsc_scan (пакет pcsc-tools) должен "
                     "показать считыватель «Corvalent KARVEX …» с картой");
    else if (d.ping != 0)
        advise("токен не отвечает: извлеките его и подключите снова");
    if (d.port.held && d.port.gateway)
        advise("шлюз уже запущен и занимает порт " GATEWAY_PORT_TEXT ": пользуйтесь им (меню "
               "«Открыть») или завершите его («Выход» в меню значка) перед новым запуском");
    else
        for (const portholder *p : {&d.port, &d.port6})
            if (p->held && !p->gateway)
                advise(p->address == loopbackaddress::IPV6
                           ? "порт [::1]:" GATEWAY_PORT_TEXT " занят другой программой (она названа выше): "
                             "завершите её, затем запустите tokengate"
                           : "порт 127.0.0.1:" GATEWAY_PORT_TEXT " занят другой программой (она названа выше): "
                             "завершите её, затем запустите tokengate");
    if (d.lockbusy && !(d.port.held && d.port.gateway))
        advise("шлюз этого пользователя уже запущен (блокировка занята), но порт он не занимает: "
               "завершите его («Выход» или kill) и запустите tokengate снова");
    if (out.size() == header)
        advise(d.lockbusy ? "ничего: шлюз запущен и токен отвечает"
                          : "ничего: запустите tokengate (из меню или из папки носителя токена)");
    return out;
}
