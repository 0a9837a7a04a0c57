#include "gateway/token/gatesettings.h"

#include "common/netio.h"
#include "gateway/http/localaddress.h"
#include "gateway/token/deployment.h"

#include <cstring>
#include <mutex>

namespace {

void settext(char *dst, const char *src)
{
    std::strncpy(dst, src, SETTINGS_TEXT - 1);
    dst[SETTINGS_TEXT - 1] = 0;
}

std::mutex lock;
gatesettings current = initialgatesettings();

} // namespace

gatesettings initialgatesettings()
{
    gatesettings s{};
    settext(s.gatehost, DEFAULT_GATE_HOST);
    settext(s.auxhost, DEFAULT_AUX_HOST);
    settext(s.localaddress, LOCAL_ADDRESS.data()); // literals: terminated
    settext(s.auxlocaladdress, LOCAL_AUX_ADDRESS.data());
    if (!netio::parseipv4(DEFAULT_AUX_ADDRESS, s.auxaddr))
        s.auxaddr = 0;
    return s;
}

void readgatesettings(gatesettings &out)
{
    std::lock_guard<std::mutex> hold(lock);
    out = current;
}

void writegatesettings(const gatesettings &in)
{
    std::lock_guard<std::mutex> hold(lock);
    current = in;
}

void publishgatepart(const gatesettings &in)
{
    std::lock_guard<std::mutex> hold(lock);
    std::memcpy(current.gatehost, in.gatehost, SETTINGS_TEXT);
    std::memcpy(current.localaddress, in.localaddress, SETTINGS_TEXT);
    std::memcpy(current.proxytext, in.proxytext, SETTINGS_TEXT);
    std::memcpy(current.proxycredentials, in.proxycredentials, SETTINGS_TEXT);
    std::memcpy(current.proxyauthheader, in.proxyauthheader, SETTINGS_TEXT);
    current.proxyenabled = in.proxyenabled;
    current.proxyaddr = in.proxyaddr;
    current.proxyport = in.proxyport;
    current.gateaddr = in.gateaddr;
}

void publishauxpart(const gatesettings &in)
{
    std::lock_guard<std::mutex> hold(lock);
    std::memcpy(current.auxhost, in.auxhost, SETTINGS_TEXT);
    std::memcpy(current.auxlocaladdress, in.auxlocaladdress, SETTINGS_TEXT);
    current.auxaddr = in.auxaddr;
}

void resetgatesettings()
{
    writegatesettings(initialgatesettings());
}
