#include "gateway/token/settingsresolve.h"

#include "gateway/token/settingsblock.h"
#include "gateway/token/usermessages.h"

namespace {

// The user-interface sink takes UTF-8.
constexpr char PROXY_MESSAGE[] = "Не удается получить IP адрес HTTPS Proxy.";
constexpr char GATE_MESSAGE[] = "Не удается получить IP гейта.\nПроверьте подключение к Интернет.";

} // namespace

int resolvegate(gatesettings &s, hostresolver resolve, int quiet)
{
    int messages = SM_NONE;
    s.proxyenabled = 0;
    if (s.proxytext[0] != 0) {
        char host[SETTINGS_TEXT];
        int port = 0;
        uint32_t addr = 0;
        if (splitproxy(s.proxytext, host, sizeof host, port) && resolve(host, addr)) {
            s.proxyaddr = addr;
            s.proxyport = port;
            s.proxyenabled = 1;
        } else {
            messages |= SM_PROXY;
        }
    }
    if (s.proxyenabled == 1 || s.gatehost[0] == 0) {
        s.gateaddr = 0;
        return messages;
    }
    uint32_t addr = 0;
    if (resolve(s.gatehost, addr))
        s.gateaddr = addr;
    else if (quiet == 0)
        messages |= SM_GATE;
    return messages;
}

int resolveaux(gatesettings &s, hostresolver resolve)
{
    if (s.proxyenabled == 1 || s.gatehost[0] == 0) {
        s.auxaddr = 0;
        return SM_NONE;
    }
    uint32_t addr = 0;
    if (!resolve(s.auxhost, addr))
        return SM_GATE;
    s.auxaddr = addr;
    return SM_NONE;
}

void showsettingsmessages(int messages)
{
    if ((messages & SM_PROXY) != 0)
        showusermessage(PROXY_MESSAGE);
    if ((messages & SM_GATE) != 0)
        showusermessage(GATE_MESSAGE);
}
