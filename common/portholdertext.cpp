// The portable part of common/portholder.h: which address is asked first, and the phrases
// the user and the diagnosis read. The system's part (binding, finding the holder) is the
// back end's portholder.cpp.
#include "common/portholder.h"

portholder findportholder(std::uint16_t port)
{
    portholder v4 = findportholderon(loopbackaddress::IPV4, port);
    return v4.held ? v4 : findportholderon(loopbackaddress::IPV6, port);
}

const char *addresstext(loopbackaddress address)
{
    return address == loopbackaddress::IPV6 ? "[::1]" : "127.0.0.1";
}

std::string describeholder(const portholder &holder)
{
    if (holder.absent)
        return "адреса нет (IPv6 в системе выключен), шлюз слушает только 127.0.0.1";
    if (!holder.held)
        return "свободен";
    if (holder.pid == 0)
        return "занят процессом, которого не видно (другого пользователя)";
    std::string text = "занят программой " + holder.program + " (pid " + std::to_string(holder.pid);
    text += holder.gateway ? ", это шлюз)" : ", это не шлюз)";
    return text;
}
