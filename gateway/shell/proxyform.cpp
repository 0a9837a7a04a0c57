#include "gateway/shell/proxyform.h"

#include "common/codepage.h"
#include "common/tokenproto.h"

#include <cstring>

namespace {

QString fromansi(std::string_view ansi)
{
    return QString::fromStdU16String(ansitou16(ansi));
}

// Windows-1251 bytes of text; false when a character has no byte there (it would be stored
// as "?" and the proxy would see another name or password).
bool toansi(const QString &text, std::string &out)
{
    std::u16string wide = text.toStdU16String();
    out = u16toansi(wide);
    return ansitou16(out) == wide;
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

QString fieldmessage(const QString &field, const QString &problem)
{
    return QStringLiteral("Поле «%1»: %2").arg(field, problem);
}

bool checkfield(const QString &value, const QString &field, std::string &ansi, QString &error)
{
    if (!toansi(value, ansi)) {
        error = fieldmessage(field, QStringLiteral("символы, которых нет в кодировке Windows-1251, "
                                                   "сохранить нельзя."));
        return false;
    }
    if (ansi.size() > PROXY_FIELD_MAX) {
        error = fieldmessage(field, QStringLiteral("не более %1 символов (сейчас %2).")
                                        .arg(PROXY_FIELD_MAX)
                                        .arg(ansi.size()));
        return false;
    }
    return true;
}

bool checkport(const QString &text, int &port, QString &error)
{
    QString trimmed = text.trimmed();
    bool ok = !trimmed.isEmpty();
    for (QChar c : trimmed)
        ok = ok && c >= QLatin1Char('0') && c <= QLatin1Char('9');
    // Digits only (no sign, no blanks inside); nine of them cannot overflow the conversion.
    ok = ok && trimmed.size() <= 9;
    unsigned value = ok ? trimmed.toUInt(&ok) : 0;
    if (!ok || value > 65535) {
        error = fieldmessage(QStringLiteral("порт"),
                             QStringLiteral("введите целое число от 0 до 65535."));
        return false;
    }
    port = static_cast<int>(value);
    return true;
}

bool checkhost(const QString &value, std::string &host, QString &error)
{
    const QString field = QStringLiteral("Адрес");
    if (!checkfield(value, field, host, error))
        return false;
    if (host.empty()) {
        error = fieldmessage(field, QStringLiteral("укажите адрес прокси-сервера."));
        return false;
    }
    // The stored text is split at the first ":" and ";", and the name is looked up as it
    // stands: blanks, control characters and those separators cannot be part of it.
    for (unsigned char c : host)
        if (c <= ' ' || c == ':' || c == ';' || c == 0x7F) {
            error = fieldmessage(field, QStringLiteral("адрес не может содержать пробелы "
                                                       "и символы «:» и «;»."));
            return false;
        }
    return true;
}

bool checkcredentials(const proxyfields &fields, std::string &login, std::string &password,
                      QString &error)
{
    if (!checkfield(fields.login, QStringLiteral("Логин"), login, error) ||
        !checkfield(fields.password, QStringLiteral("пароль"), password, error))
        return false;
    // Basic authorization splits "login:password" at its first ":" (RFC 7617), so a login
    // holding one would reach the proxy as another login.
    if (login.find(':') != std::string::npos) {
        error = fieldmessage(QStringLiteral("Логин"),
                             QStringLiteral("символ «:» в логине недопустим."));
        return false;
    }
    if (login.size() + 1 + password.size() > PROXY_CREDENTIALS_MAX) {
        error = QStringLiteral("Логин и пароль вместе не должны быть длиннее %1 символов, "
                               "иначе прокси не получит их.")
                    .arg(PROXY_CREDENTIALS_MAX - 1);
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
    fields.host = fromansi(host);
    if (!port.empty())
        fields.port = QString::number(leadingnumber(port));
    fields.authenticate = proxycredentials[0] != 0;
    splitfirstcolon(proxycredentials, login, password);
    fields.login = fromansi(login);
    fields.password = fromansi(password);
    return fields;
}

bool makeproxytext(const proxyfields &fields, std::string &text, QString &error)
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
