#include "gateway/shell/controlstate.h"

#include "common/gatewayport.h"

QString formatcontrolstate(const controlstate &state)
{
    QString serving = state.serving
                          ? QStringLiteral("Шлюз: принимает соединения на 127.0.0.1:" GATEWAY_PORT_TEXT)
                          : QStringLiteral("Шлюз: не принимает соединения на 127.0.0.1:" GATEWAY_PORT_TEXT);
    QString token = state.tokenanswers ? QStringLiteral("Токен: отвечает")
                                       : QStringLiteral("Токен: не отвечает");
    // The problem texts are whole sentences over several lines; the window keeps the first.
    QString page = !state.page.isEmpty()
                       ? QStringLiteral("«Открыть» откроет: %1").arg(state.page)
                       : QStringLiteral("«Открыть»: %1").arg(state.pageproblem.section(QLatin1Char('\n'), 0, 0));
    return serving + QLatin1Char('\n') + token + QLatin1Char('\n') + page;
}
