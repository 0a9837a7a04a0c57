#include "gateway/token/settingsresolve.h"

#include "gateway/token/settingsblock.h"
#include "gateway/token/usermessages.h"

namespace {

// The user-interface sink takes UTF-8.
constexpr char PROXY_MESSAGE[] = "Не удается получить IP адрес HTTPS Proxy.";
constexpr char GATE_MESSAGE[] = "Не удается получить IP гейта.\nПроверьте подключение к Интернет.";

} // namespace

settingsmessage resolvegate(gatesettings &s, hostresolver resolve, bool quiet)
{
    settingsmessage messages = settingsmessage::NONE;
    s.proxyenabled = false;
    if (s.proxytext[0] != 0) {
        char host[SETTINGS_TEXT];
        int port = 0;
        uint32_t addr = 0;
        if (splitproxy(s.proxytext, host, sizeof host, port) && resolve(host, addr)) {
            s.proxyaddr = addr;
            s.proxyport = port;
            s.proxyenabled = true;
        } else {
            messages = messages | settingsmessage::PROXY;
        }
    }
    if (s.proxyenabled || s.gatehost[0] == 0) {
        s.gateaddr = 0;
        return messages;
    }
    uint32_t addr = 0;
    if (resolve(s.gatehost, addr))
        s.gateaddr = addr;
    else if (!quiet)
        messages = messages | settingsmessage::GATE;
    return messages;
}

settingsmessage resolveaux(gatesettings &s, hostresolver resolve)
{
    if (s.proxyenabled || s.gatehost[0] == 0) {
        s.auxaddr = 0;
        return settingsmessage::NONE;
    }
    uint32_t addr = 0;
    if (!resolve(s.auxhost, addr))
        return settingsmessage::GATE;
    s.auxaddr = addr;
    return settingsmessage::NONE;
}

void showsettingsmessages(settingsmessage messages)
{
    if (asksfor(messages, settingsmessage::PROXY))
        showusermessage(PROXY_MESSAGE);
    if (asksfor(messages, settingsmessage::GATE))
        showusermessage(GATE_MESSAGE);
}
