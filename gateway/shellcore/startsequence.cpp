#include "gateway/shellcore/startsequence.h"

#include "common/codepage.h"
#include "common/gatewayport.h"
#include "common/portholder.h"
#include "common/tokenproto.h"
#include "gateway/shellcore/shelltext.h"
#include "gateway/shellcore/startpage.h"
#include "gateway/token/tokenlink.h"

#include <cstdint>

namespace {

// What the start knows between its steps.
struct startstate {
    bool silent = false;
    std::u16string url;
    std::string browser;
};

void readstartpage(shellface &face, startstate &state)
{
    // The start page, and the browser only where there is a page to open.
    state.url = ansitou16(findstartpage().url);
    state.browser = state.url.empty() ? std::string() : face.findbrowser();
}

bool takeinstancelock(shellface &face, const startstate &state)
{
    lockresult locked = face.takelock();
    if (locked == lockresult::BUSY) {
        if (!state.silent && !state.browser.empty() && face.ask(alreadyrunningquestion()))
            face.openpage(state.browser, state.url);
        // A silent start asks nothing; a script that started it still learns why it ended.
        if (state.silent)
            face.printerror("tokengate: шлюз tokengate этого пользователя уже запущен; "
                            "этот запуск завершается\n");
        return false;
    }
    if (locked == lockresult::FAILED)
        face.printerror("tokengate: no single-instance lock (its name is taken by another "
                        "user and there is no private directory); starting without it\n");
    return true;
}

bool connecttoken(shellface &face, const startstate &state)
{
    if (face.connecttoken())
        return true;
    // "/silent" is the login's start: no box, but a login without the token must not
    // leave the user without a gateway and without a word.
    if (!state.silent)
        face.notice(nodevicemessage());
    else
        face.notifynotoken();
    return false;
}

void updatefirmware(shellface &face)
{
    std::uint16_t none = 0;
    face.token().exchange(INS_FIRMWARE_UPDATE, nullptr, none, nullptr, 0);
    face.disconnecttoken();
}

bool serve(shellface &face, const startstate &state)
{
    // "/silent" promises no box during start-up, the settings loader's included.
    face.setmessages(state.silent ? messagesink::QUIET : messagesink::SHOWN);
    if (face.startserving())
        return true;
    // A gateway that cannot listen serves nothing, and a tray icon would hide that: the
    // user is told who holds the port (even under "/silent", on standard error at least).
    std::u16string message = portheldmessage();
    if (!state.silent)
        face.notice(message);
    else
        face.printerror("tokengate: " + u16toutf8(message) + "\n");
    face.setmessages(messagesink::NONE);
    face.disconnecttoken();
    return false;
}

void runmainwindow(shellface &face, const startstate &state)
{
    // Watching starts before the page delay, so a token pulled meanwhile is not missed.
    face.openwindow();
    face.pause(START_PAGE_DELAY_MS);
    if (!state.silent && !state.browser.empty())
        face.openpage(state.browser, state.url);
    face.setmessages(messagesink::SHOWN);
    face.runwindow();
}

void stop(shellface &face)
{
    // Returns at once when the window already stopped it (the token went away).
    face.stopserving();
    face.setmessages(messagesink::NONE);
    face.disconnecttoken();
}

} // namespace

int runstart(shellface &face, startmode mode)
{
    startstate state;
    state.silent = mode == startmode::SILENT;
    face.prepare();
    readstartpage(face, state);
    if (!takeinstancelock(face, state))
        return START_ENDED;
    if (!connecttoken(face, state))
        return START_NOTOKEN;
    if (mode == startmode::FWUPDATE) {
        updatefirmware(face);
        return START_ENDED;
    }
    if (!serve(face, state))
        return START_NOPORT;
    runmainwindow(face, state);
    stop(face);
    return START_ENDED;
}

std::u16string alreadyrunningquestion()
{
    return u"Приложение Lumeko-TLS уже запущено.\nОткрыть страницу приложения в браузере ?";
}

std::u16string nodevicemessage()
{
    return u"Ошибка! Не удается открыть Corvalent KARVEX Device.";
}

std::u16string portheldmessage()
{
    portholder holder = findportholder(GATEWAY_PORT);
    std::u16string what =
        holder.held ? u"Порт " + utf8tou16(addresstext(holder.address)) + u":" GATEWAY_PORT_TEXT u" " +
                          utf8tou16(describeholder(holder)) + u"."
                    : u"Не удаётся принимать соединения на 127.0.0.1:" GATEWAY_PORT_TEXT
                      u" и [::1]:" GATEWAY_PORT_TEXT u".";
    return what + u"\nБраузер не сможет работать через шлюз, поэтому tokengate завершает работу.";
}
