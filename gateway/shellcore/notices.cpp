#include "gateway/shellcore/notices.h"

shellnotice tokenremovednotice()
{
    return {u"Шлюз tokengate остановлен", u"Токен Corvalent KARVEX извлечён, шлюз остановлен. "
                                          u"Подключите токен и запустите tokengate снова."};
}

shellnotice notokenatstartnotice()
{
    return {u"Шлюз tokengate не запущен", u"Токен Corvalent KARVEX не найден, шлюз не запущен. "
                                          u"Подключите токен и запустите tokengate снова."};
}
