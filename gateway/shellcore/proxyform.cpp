#include "gateway/shellcore/proxyform.h"

#include "common/codepage.h"
#include "common/tokenproto.h"

#include <cstring>

namespace {

// Windows-1251 bytes of text; false when a character has no byte there (it would be stored
// as "?" and the proxy would see another name or password).
bool toansi(const std::u16string &text, std::string &out)
{
    out = u16toansi(text);
    return ansitou16(out) == text;
}

std::u16string decimal(std::size_t value)
{
    std::string digits = std::to_string(value);
    return std::u16string(digits.begin(), digits.end());
}

// The blanks a text field may hold around a number: the ASCII ones and Unicode's separators.
bool isblank16(char16_t c)
{
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

std::u16string_view trimmed(std::u16string_view text)
{
    while (!text.empty() && isblank16(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isblank16(text.back()))
        text.remove_suffix(1);
    return text;
}

// Splits "a:b" at its first ":"; without one, all of it is the first part.
void splitfirstcolon(const char *text, std::string &first, std::string &second)
{
    std::string_view all(text);
    std::size_t colon = all.find(':');
    first = std::string(all.substr(0, colon));
    second = colon == std::string_view::npos ? std::string() : std::string(all.substr(colon + 1));
}

// The decimal number at the start of text, as the token's settings give it ("3128", or
// "3128abc"); 0 without digits. Capped rather than overflowing: the text comes from the
// token, and the port check of the dialog refuses anything above 65535 anyway.
long leadingnumber(const std::string &text)
{
    long value = 0;
    for (std::size_t i = 0; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        value = value > 99999999 ? value : value * 10 + (text[i] - '0');
    return value;
}

std::u16string fieldmessage(std::u16string_view field, std::u16string_view problem)
{
    return u"Поле «" + std::u16string(field) + u"»: " + std::u16string(problem);
}

bool checkfield(const std::u16string &value, std::u16string_view field, std::string &ansi,
                std::u16string &error)
{
    if (!toansi(value, ansi)) {
        error = fieldmessage(field, u"символы, которых нет в кодировке Windows-1251, "
                                    u"сохранить нельзя.");
        return false;
    }
    if (ansi.size() > PROXY_FIELD_MAX) {
        error = fieldmessage(field, u"не более " + decimal(PROXY_FIELD_MAX) + u" символов (сейчас " +
                                        decimal(ansi.size()) + u").");
        return false;
    }
    return true;
}

bool checkport(const std::u16string &text, int &port, std::u16string &error)
{
    std::u16string_view digits = trimmed(text);
    // Digits only (no sign, no blanks inside); nine of them cannot overflow the conversion.
    bool ok = !digits.empty() && digits.size() <= 9;
    unsigned value = 0;
    for (char16_t c : digits) {
        ok = ok && c >= u'0' && c <= u'9';
        value = ok ? value * 10 + (c - u'0') : 0;
    }
    if (!ok || value > 65535) {
        error = portproblem();
        return false;
    }
    port = static_cast<int>(value);
    return true;
}

bool checkhost(const std::u16string &value, std::string &host, std::u16string &error)
{
    constexpr std::u16string_view field = u"Адрес";
    if (!checkfield(value, field, host, error))
        return false;
    if (host.empty()) {
        error = fieldmessage(field, u"укажите адрес прокси-сервера.");
        return false;
    }
    // The stored text is split at the first ":" and ";", and the name is looked up as it
    // stands: blanks, control characters and those separators cannot be part of it.
    for (unsigned char c : host)
        if (c <= ' ' || c == ':' || c == ';' || c == 0x7F) {
            error = fieldmessage(field, u"адрес не может содержать пробелы и символы «:» и «;».");
            return false;
        }
    return true;
}

bool checkcredentials(const proxyfields &fields, std::string &login, std::string &password,
                      std::u16string &error)
{
    if (!checkfield(fields.login, u"Логин", login, error) ||
        !checkfield(fields.password, u"пароль", password, error))
        return false;
    // Basic authorization splits "login:password" at its first ":" (RFC 7617), so a login
    // holding one would reach the proxy as another login.
    if (login.find(':') != std::string::npos) {
        error = fieldmessage(u"Логин", u"символ «:» в логине недопустим.");
        return false;
    }
    if (login.size() + 1 + password.size() > PROXY_CREDENTIALS_MAX) {
        error = u"Логин и пароль вместе не должны быть длиннее " +
                decimal(PROXY_CREDENTIALS_MAX - 1) + u" символов, иначе прокси не получит их.";
        return false;
    }
    return true;
}

} // namespace

proxyfields proxyfieldsfrom(const char *proxytext, const char *proxycredentials)
{
    proxyfields fields;
    if (proxytext[0] == 0)
        return fields;
    fields.useproxy = true;
    std::string host, port, login, password;
    splitfirstcolon(proxytext, host, port);
    fields.host = ansitou16(host);
    if (!port.empty())
        fields.port = decimal(static_cast<std::size_t>(leadingnumber(port)));
    fields.authenticate = proxycredentials[0] != 0;
    splitfirstcolon(proxycredentials, login, password);
    fields.login = ansitou16(login);
    fields.password = ansitou16(password);
    return fields;
}

std::u16string portproblem()
{
    return fieldmessage(u"порт", u"введите целое число от 0 до 65535.");
}

bool makeproxytext(const proxyfields &fields, std::string &text, std::u16string &error)
{
    text.clear();
    if (!fields.useproxy)
        return true;
    int port = 0;
    std::string host, login, password;
    if (!checkport(fields.port, port, error) || !checkhost(fields.host, host, error))
        return false;
    text = host + ":" + std::to_string(port);
    if (fields.authenticate) {
        if (!checkcredentials(fields, login, password, error)) {
            text.clear();
            return false;
        }
        text += ";" + login + ":" + password;
    }
    return true;
}
