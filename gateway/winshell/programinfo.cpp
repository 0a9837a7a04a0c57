#include "gateway/winshell/programinfo.h"

#include "common/pcsc.h"
#include "common/win32ui/messagebox.h"
#include "gateway/shellcore/shelltext.h"
#include "gateway/winshell/console.h"

const char PROGRAM_VERSION[] = PROJECT_VERSION_TEXT;

std::string versiontext()
{
    return std::string("tokengate ") + PROGRAM_VERSION + "\nWin32, " + pcsclibraryname() + " " +
           pcsclibraryversion() + "\n";
}

std::string helptext()
{
    return "Использование: tokengate [/silent | /fwupdate | --help | --version]\n"
           "\n"
           "Шлюз между браузером и удалёнными приложениями: принимает запросы браузера на\n"
           "127.0.0.1:28016, а TLS выполняет токен Corvalent KARVEX (через WinSCard).\n"
           "\n"
           "  /silent      запуск без сообщений при старте и без открытия браузера\n"
           "  /fwupdate    перевести токен в режим обновления прошивки и завершиться\n"
           "  --help       эта справка (также -h, -? и /?)\n"
           "  --version    версия программы и библиотек\n"
           "\n"
           "Стартовая страница берётся из файла rerevuz.url в рабочей папке, а если его там\n"
           "нет, из корня подключённого съёмного диска или CD. Браузер: программа, которой\n"
           "Windows открывает адреса http (HKEY_CLASSES_ROOT\\http\\shell\\open\\command).\n"
           "\n"
           "Коды выхода: 0 обычное завершение (и когда шлюз уже запущен), 1 токен не удалось\n"
           "открыть, 2 шлюз не может принимать соединения на 127.0.0.1:28016 или [::1]:28016\n"
           "(порт занят другой программой).\n"
           "\n"
           "tokengate.exe не имеет своей консоли: текст справки и версии выводится в\n"
           "стандартный поток вывода, если он есть, иначе в консоль запустившей программы,\n"
           "а без неё показывается в окне.\n";
}

namespace {

int say(const std::string &text, int code)
{
    if (!writeoutput(text))
        win32ui::messagebox(nullptr, utf8tou16(text), MB_OK | MB_ICONINFORMATION);
    return code;
}

} // namespace

int runconsolemode(startmode mode)
{
    switch (mode) {
    case startmode::HELP:
        return say(helptext(), 0);
    case startmode::VERSION:
        return say(versiontext(), 0);
    case startmode::DIAGNOSE:
        return say("tokengate: --diagnose есть только в сборке для Linux.\n", 2);
    default:
        return -1;
    }
}
