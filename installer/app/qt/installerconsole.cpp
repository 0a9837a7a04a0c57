/*
 * Answers the two informational options and replaces stdout with a stream that converts what is
 * printed. Text passes from stdio to writeutf8, which converts it, and on to writeall, which puts
 * it on the descriptor.
 */
#include "installer/app/qt/installerconsole.h"

#include "common/codepage.h"

#include <cerrno>
#include <cstring>
#include <string_view>
#include <unistd.h>

namespace {

constexpr char VERSION_TEXT[] = "certinstaller " PROJECT_VERSION_TEXT "\n";

// Already UTF-8, so main prints it before utf8stdout(); the converting stream would take each byte
// for a Windows-1251 character and garble it.
constexpr char HELP_TEXT[] =
    "Использование: certinstaller [-setcert ФАЙЛ...] [-setmc ФАЙЛ...]\n"
    "\n"
    "Устанавливает на токен Corvalent KARVEX сертификаты и бизнес-системы из файлов,\n"
    "названных в командной строке, через шлюз tokengate (127.0.0.1:28016). Программа\n"
    "показывает окно: введите PIN и номер учётной записи и нажмите «Выполнить».\n"
    "\n"
    "  -setcert ...   следующие файлы — сертификаты (PEM или корневой в контейнере CMS)\n"
    "  -setmc ...     следующие файлы — бизнес-системы\n"
    "  --help         эта справка\n"
    "  --version      версия программы\n"
    "\n"
    "Файлы ищутся в текущей папке; имена не могут содержать пробелов. Идентификатор\n"
    "сеанса берётся из rerevuz.url в корне подключённого съёмного носителя\n"
    "(/media/$USER/*, /run/media/$USER/*, /media/*, /mnt/*; переменная\n"
    "CERTINSTALLER_MEDIA_ROOTS, список папок через \":\", заменяет этот список).\n";

ssize_t writeall(int fd, const char *data, std::size_t size)
{
    std::size_t done = 0;
    while (done < size) {
        ssize_t n = ::write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        // Zero counts as failure too, otherwise the loop could spin without progress.
        if (n <= 0)
            return -1;
        done += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(size);
}

// Windows-1251 is one byte a character, so any piece converts on its own.
ssize_t writeutf8(void *cookie, const char *data, std::size_t size)
{
    // The cookie is the descriptor number itself, not a pointer, so there is nothing to free.
    int fd = static_cast<int>(reinterpret_cast<intptr_t>(cookie));
    std::string text = ansitoutf8(std::string_view(data, size));
    // stdio expects the count of bytes it handed over, not of those written: three Cyrillic
    // letters come in as 3 bytes, go out as 6, and 3 is returned.
    return writeall(fd, text.data(), text.size()) < 0 ? -1 : static_cast<ssize_t>(size);
}

} // namespace

bool consoleanswer(int argc, const char *const *argv, std::string &text)
{
    if (argc != 2)
        return false;
    if (std::strcmp(argv[1], "--help") == 0)
        text = HELP_TEXT;
    else if (std::strcmp(argv[1], "--version") == 0)
        text = VERSION_TEXT;
    else
        return false;
    return true;
}

std::FILE *utf8stream(int fd)
{
    cookie_io_functions_t functions{};
    functions.write = writeutf8;
    return ::fopencookie(reinterpret_cast<void *>(static_cast<intptr_t>(fd)), "w", functions);
}

void utf8stdout()
{
    // Text still buffered in the old stream must go out first, or it would appear after later
    // lines.
    std::fflush(stdout);
    if (std::FILE *stream = utf8stream(STDOUT_FILENO)) {
        // Line-buffered as a terminal's standard output is, so a line shows when written.
        std::setvbuf(stream, nullptr, _IOLBF, BUFSIZ);
        // glibc's stdout is an assignable variable; if no stream could be made, the old one stays
        // in use.
        stdout = stream;
    }
}
