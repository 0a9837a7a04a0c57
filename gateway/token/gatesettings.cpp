#include "gateway/token/gatesettings.h"

#include "gateway/http/localaddress.h"
#include "gateway/token/deployment.h"

#include <arpa/inet.h>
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
    in_addr aux{};
    s.auxaddr = ::inet_pton(AF_INET, DEFAULT_AUX_ADDRESS, &aux) == 1 ? aux.s_addr : 0;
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

void resetgatesettings()
{
    writegatesettings(initialgatesettings());
}
