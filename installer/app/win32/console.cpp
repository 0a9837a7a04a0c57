#include "installer/app/win32/console.h"

#include "common/codepage.h"

#include <windows.h>

#include <cstdio>
#include <fcntl.h>
#include <io.h>

namespace {

constexpr char VERSION_TEXT[] = "certinstaller " PROJECT_VERSION_TEXT "\n";

constexpr auto HELP_TEXT = cp1251::lit<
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
    "сеанса берётся из rerevuz.url в корне первого съёмного диска или компакт-диска,\n"
    "на котором он есть (буквы дисков в порядке QWERTYUIOPSDFGHJKLZXCVBNM; переменная\n"
    "CERTINSTALLER_MEDIA_ROOTS, список папок через \";\", заменяет этот список).\n">;

// Where console text goes, found once: the handle and whether it is a console.
struct sink {
    HANDLE handle = INVALID_HANDLE_VALUE;
    bool console = false;
};

sink findsink()
{
    sink s;
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode;
    if (out != nullptr && out != INVALID_HANDLE_VALUE && GetFileType(out) != FILE_TYPE_UNKNOWN) {
        // A handle of our own: the C run time closes the standard one when the diagnostics
        // take its place (consolediagnostics).
        HANDLE own = nullptr;
        s.handle = DuplicateHandle(GetCurrentProcess(), out, GetCurrentProcess(), &own, 0, FALSE, DUPLICATE_SAME_ACCESS)
                       ? own
                       : out;
        s.console = GetConsoleMode(s.handle, &mode) != 0;
        return s;
    }
    if (!AttachConsole(ATTACH_PARENT_PROCESS))
        return s;
    s.handle = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    s.console = s.handle != INVALID_HANDLE_VALUE;
    return s;
}

const sink &thesink()
{
    static const sink s = findsink();
    return s;
}

bool writeall(HANDLE handle, const char *data, size_t size)
{
    while (size > 0) {
        DWORD done = 0;
        if (!WriteFile(handle, data, static_cast<DWORD>(size), &done, nullptr) || done == 0)
            return false;
        data += done;
        size -= done;
    }
    return true;
}

} // namespace

bool consoleanswer(std::string_view tail, std::string &text)
{
    // Blanks around the one word do not make it a second word.
    size_t first = tail.find_first_not_of(" \t\r\n\v\f");
    size_t last = tail.find_last_not_of(" \t\r\n\v\f");
    std::string_view word = first == std::string_view::npos ? std::string_view() : tail.substr(first, last - first + 1);
    if (word == "--help")
        text = HELP_TEXT.view();
    else if (word == "--version")
        text = VERSION_TEXT;
    else
        return false;
    return true;
}

bool writeconsole(std::string_view text)
{
    const sink &s = thesink();
    if (s.handle == INVALID_HANDLE_VALUE)
        return false;
    if (s.console) {
        std::u16string wide = ansitou16(text);
        DWORD done = 0;
        return WriteConsoleW(s.handle, wide.data(), static_cast<DWORD>(wide.size()), &done, nullptr) != 0;
    }
    std::string bytes = ansitoutf8(text);
    return writeall(s.handle, bytes.data(), bytes.size());
}

consolediagnostics::consolediagnostics()
{
    if (thesink().handle == INVALID_HANDLE_VALUE)
        return;
    HANDLE readend = nullptr, writeend = nullptr;
    if (!CreatePipe(&readend, &writeend, nullptr, 0))
        return;
    int fd = _open_osfhandle(reinterpret_cast<intptr_t>(writeend), _O_WRONLY | _O_BINARY);
    if (fd < 0) {
        CloseHandle(readend);
        CloseHandle(writeend);
        return;
    }
    std::fflush(stdout);
    // A program started without standard handles may have no descriptor behind stdout.
    if (_fileno(stdout) < 0 && std::freopen("NUL", "w", stdout) == nullptr) {
        _close(fd);
        CloseHandle(readend);
        return;
    }
    if (_dup2(fd, _fileno(stdout)) != 0) {
        _close(fd);
        CloseHandle(readend);
        return;
    }
    _close(fd);
    // Unbuffered: a line is on the console when the installation has written it, also when
    // the program ends abnormally right after.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    reader_ = readend;
    pump_ = std::thread([readend] {
        char buffer[512];
        DWORD got = 0;
        // Windows-1251 is one byte a character, so any piece converts on its own.
        while (ReadFile(readend, buffer, sizeof buffer, &got, nullptr) && got > 0) {
            writeconsole(std::string_view(buffer, got));
        }
    });
}

consolediagnostics::~consolediagnostics()
{
    if (reader_ == nullptr)
        return;
    // Closing our writing end ends the pump's read once everything written has been shown.
    std::fflush(stdout);
    _close(_fileno(stdout));
    if (pump_.joinable())
        pump_.join();
    CloseHandle(static_cast<HANDLE>(reader_));
}
