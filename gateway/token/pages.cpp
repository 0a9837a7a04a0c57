#include "gateway/token/pages.h"

#include "common/codepage.h"

#include <cstdio>
#include <cstring>
#include <string_view>

namespace {

struct pageentry {
    int code;
    int handshake; // the token's handshake result that selects the page, 0 for none
    std::string_view message;
};

// Every text below is Windows-1251, converted by the compiler.
constexpr pageentry CATALOGUE[PAGE_COUNT] = {
    {PAGE_0010, 12, cp1251::lit<"Внутренняя ошибка протокола TLS.">},
    {PAGE_0020, 13, cp1251::lit<"Сервер не имеет совместимых наборов шифров.">},
    {PAGE_0030, 20, cp1251::lit<"Не удается проверить сертификат сервера. Отсутствует сертификат в цепочке.">},
    {PAGE_0040, 21, cp1251::lit<"Сертификат пользователя отсутствует или поврежден.">},
    {PAGE_0050, 22, cp1251::lit<"Ошибка получения сертификата сервера.">},
    {PAGE_0060, 23, cp1251::lit<"Поврежден контейнер сертификата сервера.">},
    {PAGE_0070, 24, cp1251::lit<"Подпись сертификата сервера не верна.">},
    {PAGE_0080, 25, cp1251::lit<"Срок действия сертификата сервера истек">},
    {PAGE_0090, 26, cp1251::lit<"Сертификат сервера находится в списке отзыва.">},
    {PAGE_0100, 27, cp1251::lit<"Не удалось проверить подлинность сертификата сервера.">},
    {PAGE_0110, 40, cp1251::lit<"Сервер не получил сертификат клиента.">},
    {PAGE_0120, 41, cp1251::lit<"Сервер получил поврежденный контейнер сертификата клиента.">},
    {PAGE_0130, 42, cp1251::lit<"Сервер получил поврежденный сертификат клиента.">},
    {PAGE_0140, 43, cp1251::lit<"Сервер получил сертификат клиента с истекшим сроком действия.">},
    {PAGE_0150, 44, cp1251::lit<"Сервер обнаружил сертификат клиента в списке отзыва.">},
    {PAGE_0160, 45, cp1251::lit<"Серверу не удалось проверить подлинность сертификата клиента.">},
    {PAGE_0170, 46, cp1251::lit<"Запрашиваемая прикладная система неизвестна серверу.">},
    {PAGE_0180, 48, cp1251::lit<"Ошибка шифрования. Несовпадение ключей клиента и сервера.">},
    {PAGE_0200, 0, cp1251::lit<"Ошибка соединения с HTTP прокси. Проверьте настройки.">},
    {PAGE_0210, 0, cp1251::lit<"Ошибка аутентификации на HTTP прокси. Проверьте ваши логин и пароль.">},
    {PAGE_0230, 0, cp1251::lit<"Не выбрана бизнес система.">},
    {PAGE_0240, 0, cp1251::lit<"Не осуществлена аутентификация пользователя.">},
};

constexpr std::string_view PAGE_HEAD =
    "<HTML><HEAD>"
    "<META HTTP-EQUIV=\"PRAGMA\" CONTENT=\"NO-CACHE\">"
    "<META HTTP-EQUIV=\"CACHE-CONTROL\" CONTENT=\"NO-CACHE\">"
    "<META HTTP-EQUIV=\"EXPIRES\" CONTENT=\"0\">";
constexpr auto PAGE_TITLE = cp1251::lit<"<TITLE>Lumeko.local - Ошибка TLS</TITLE></HEAD><BODY>">;
constexpr std::string_view PAGE_LOGO =
    "<table width=99% cellpadding='0' cellspacing='0' border='0'><tr><td></td>"
    "<td width=1200px height=90px><img src=/lumekolocal/logo.png height=89px></img></td></tr></table>";
constexpr auto PAGE_HEADING = cp1251::lit<"<br><br><h2>Ошибка TLS соединения.</h2><br>">;
constexpr std::string_view PAGE_TAIL = "</BODY></HTML>";

// One prepared reply: header and page, and where the page starts.
struct preparedreply {
    char bytes[PAGE_REPLY_MAX];
    std::size_t length;
    std::size_t pagestart;
};

struct catalogue {
    preparedreply replies[PAGE_COUNT];
    catalogue();
};

// Appends text to out at pos; the catalogue is fixed, so running out of room is a
// programming fault caught by the unit tests (the text is cut, never overrun).
void append(char *out, std::size_t &pos, std::string_view text)
{
    std::size_t n = text.size() < PAGE_REPLY_MAX - pos ? text.size() : PAGE_REPLY_MAX - pos;
    std::memcpy(out + pos, text.data(), n);
    pos += n;
}

catalogue::catalogue()
{
    for (int i = 0; i < PAGE_COUNT; ++i) {
        const pageentry &e = CATALOGUE[i];
        char page[PAGE_REPLY_MAX];
        std::size_t len = 0;
        char code[8];
        std::snprintf(code, sizeof code, "%04d. ", e.code);
        for (std::string_view part : {PAGE_HEAD, PAGE_TITLE.view(), PAGE_LOGO, PAGE_HEADING.view(),
                                      std::string_view(code), e.message, PAGE_TAIL})
            append(page, len, part);
        preparedreply &r = replies[i];
        int head = std::snprintf(r.bytes, sizeof r.bytes,
                                 "HTTP/1.1 200 OK\r\nServer: DOZ_Erizu/1.0\r\nContent-type: text/html\r\n"
                                 "Content-Language: ru\r\nContent-Length: %zu\r\n"
                                 "Cache-Control: no-store, no-cache, must-revalidate, post-check=0, pre-check=0\r\n\r\n",
                                 len);
        r.pagestart = head > 0 ? static_cast<std::size_t>(head) : 0;
        r.length = r.pagestart;
        append(r.bytes, r.length, std::string_view(page, len));
    }
}

const catalogue &prepared()
{
    static const catalogue built; // thread-safe once
    return built;
}

int indexof(int page)
{
    for (int i = 0; i < PAGE_COUNT; ++i)
        if (CATALOGUE[i].code == page)
            return i;
    return -1;
}

} // namespace

int makepagereply(char *buffer, std::size_t capacity, int page)
{
    int i = indexof(page);
    if (i < 0)
        return 0;
    const preparedreply &r = prepared().replies[i];
    if (r.length > capacity)
        return 0;
    std::memcpy(buffer, r.bytes, r.length);
    return static_cast<int>(r.length);
}

int handshakepage(int result)
{
    if (result == 0)
        return 0;
    for (const pageentry &e : CATALOGUE)
        if (e.handshake == result)
            return e.code;
    return 0;
}

const char *pagebytes(int page, std::size_t &length)
{
    int i = indexof(page);
    if (i < 0)
        return nullptr;
    const preparedreply &r = prepared().replies[i];
    length = r.length - r.pagestart;
    return r.bytes + r.pagestart;
}
