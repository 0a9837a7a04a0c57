#include "gateway/shellcore/controlstate.h"

#include "common/gatewayport.h"

std::u16string formatcontrolstate(const controlstate &state)
{
    std::u16string serving = state.serving
                                 ? u"Шлюз: принимает соединения на 127.0.0.1:" GATEWAY_PORT_TEXT
                                 : u"Шлюз: не принимает соединения на 127.0.0.1:" GATEWAY_PORT_TEXT;
    std::u16string token = state.tokenanswers ? u"Токен: отвечает" : u"Токен: не отвечает";
    // The problem texts are whole sentences over several lines; the window keeps the first.
    std::u16string page = !state.page.empty()
                              ? u"«Открыть» откроет: " + state.page
                              : u"«Открыть»: " + state.pageproblem.substr(0, state.pageproblem.find(u'\n'));
    return serving + u'\n' + token + u'\n' + page;
}
