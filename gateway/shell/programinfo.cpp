#include "gateway/shell/programinfo.h"

#include <PCSC/pcsclite.h>

#include <QtGlobal>

std::string versiontext()
{
    return std::string("tokengate ") + PROGRAM_VERSION + " (Corvalent Ostrel " + PROGRAM_VERSION +
           ")\nQt " + qVersion() + ", pcsc-lite " + PCSCLITE_VERSION_NUMBER + "\n";
}

std::string helptext()
{
    return "Использование: tokengate [/silent | /fwupdate | --diagnose | --help | --version]\n"
           "\n"
           "Шлюз между браузером и удалёнными приложениями: принимает запросы браузера на\n"
           "127.0.0.1:28016, а TLS выполняет токен Corvalent KARVEX (через pcscd).\n"
           "\n"
           "  /silent      запуск без сообщений при старте и без открытия браузера\n"
           "  /fwupdate    перевести токен в режим обновления прошивки и завершиться\n"
           "  --diagnose   версии, считыватели, ответ токена, адреса из его настроек (без\n"
           "               паролей), состояние порта 28016 и блокировки; код выхода 0, если\n"
           "               токен пригоден к работе, иначе 1\n"
           "  --help       эта справка\n"
           "  --version    версия программы и библиотек\n"
           "\n"
           "Стартовая страница берётся из файла rerevuz.url в рабочей папке, а если его там\n"
           "нет, из корня подключённого съёмного носителя (/media/$USER/*, /run/media/$USER/*,\n"
           "/media/*, /mnt/*; переменная CERTINSTALLER_MEDIA_ROOTS, список папок через \":\",\n"
           "заменяет этот список). Браузер: $BROWSER, иначе xdg-open.\n"
           "\n"
           "Коды выхода: 0 обычное завершение (и когда шлюз уже запущен), 1 токен не удалось\n"
           "открыть, 2 шлюз не может принимать соединения на 127.0.0.1:28016 или [::1]:28016\n"
           "(порт занят другой программой).\n";
}
