/*
 * Builds complete HTML pages as strings, which webservice wraps in replies. Each page function
 * starts with head, adds its own markup and closes with tail. The forms post back to a path
 * holding the SID, with a hidden id that tells webservice which action is meant. Russian text goes
 * through cp1251::lit to match the charset that head declares, and text handed in by callers is
 * passed through htmlescape.
 */
#include "softtoken/web/pages.h"

#include "common/codepage.h"
#include "softtoken/web/form.h"

namespace {

// The title goes in as it is: callers pass either a fixed literal or, as errorpage does, text
// already escaped.
std::string head(std::string_view title)
{
    std::string s = "<!DOCTYPE html>\n<html lang=\"ru\"><head><meta charset=\"windows-1251\"><title>";
    s += title;
    s += "</title><style>body{font-family:sans-serif;margin:2em;color:#1a2a40}"
         "form{margin:.5em 0}label{display:block;margin:.4em 0}"
         ".err{color:#a01010}.sel{font-weight:bold}</style></head><body>\n"
         "<p><img src=\"/lumekolocal/logo.png\" width=\"96\" height=\"32\" alt=\"KARVEX\"></p>\n";
    return s;
}

std::string tail()
{
    return "</body></html>\n";
}

} // namespace

std::string loginpage(std::string_view sid0, std::string_view message)
{
    std::string s = head(cp1251::lit<"Электронный ключ KARVEX">.view());
    s += "<h1>";
    s += cp1251::lit<"Вход в электронный ключ">.view();
    s += "</h1>\n";
    if (!message.empty())
        s += "<p class=\"err\">" + htmlescape(message) + "</p>\n";
    s += "<form method=\"post\" action=\"/lumekolocal/" + htmlescape(sid0) + "/\">\n";
    s += "<input type=\"hidden\" name=\"id\" value=\"WEBLOGIN\">\n<label>";
    s += cp1251::lit<"Учетная запись">.view();
    s += " <select name=\"user\">";
    // The values must stay within what accountnumber in webservice.cpp takes, one digit from 1 up
    // to ACCOUNT_COUNT; anything else becomes account 0.
    for (int i = 1; i <= 5; ++i)
        s += "<option value=\"" + std::to_string(i) + "\">" + std::to_string(i) + "</option>";
    // maxlength only limits typing in the browser, so a longer PIN can still arrive in a request.
    s += "</select></label>\n<label>PIN <input type=\"password\" name=\"pin\" maxlength=\"32\" autocomplete=\"off\"></label>\n";
    s += "<button type=\"submit\">";
    s += cp1251::lit<"Войти">.view();
    s += "</button>\n</form>\n<h2>";
    s += cp1251::lit<"Разблокировка учетной записи">.view();
    s += "</h2>\n<form method=\"post\" action=\"/lumekolocal/" + htmlescape(sid0) + "/\">\n";
    // Both forms post to the same address; only this id sets an unlock apart from a login.
    s += "<input type=\"hidden\" name=\"id\" value=\"WEBUNLOCK\">\n<label>";
    s += cp1251::lit<"Учетная запись">.view();
    s += " <select name=\"user\">";
    for (int i = 1; i <= 5; ++i)
        s += "<option value=\"" + std::to_string(i) + "\">" + std::to_string(i) + "</option>";
    s += "</select></label>\n<label>";
    s += cp1251::lit<"Код разблокировки (PUK)">.view();
    // webservice::unlock reads the fields by the names puk and pin and answers UNLOCK_WRONG_PUK
    // when either is missing, so a rename has to be made in both places.
    s += " <input type=\"password\" name=\"puk\" maxlength=\"16\" autocomplete=\"off\"></label>\n<label>";
    s += cp1251::lit<"Новый PIN (4-16 цифр)">.view();
    s += " <input type=\"password\" name=\"pin\" maxlength=\"16\" autocomplete=\"off\"></label>\n";
    s += "<button type=\"submit\">";
    s += cp1251::lit<"Разблокировать">.view();
    s += "</button>\n</form>\n";
    s += tail();
    return s;
}

std::string systemspage(std::string_view sid2, const std::vector<bsrecord> &systems, size_t chosen,
                        std::string_view message)
{
    std::string s = head(cp1251::lit<"Бизнес-системы">.view());
    s += "<h1>";
    s += cp1251::lit<"Выбор бизнес-системы">.view();
    s += "</h1>\n";
    if (!message.empty())
        s += "<p class=\"err\">" + htmlescape(message) + "</p>\n";
    if (systems.empty()) {
        s += "<p>";
        s += cp1251::lit<"На электронном ключе нет установленных бизнес-систем.">.view();
        s += "</p>\n";
    }
    for (size_t i = 0; i < systems.size(); ++i) {
        // Numbers are 1-based on the page: the system at index 0 posts bs=1, and a chosen of 0
        // matches no row.
        std::string n = std::to_string(i + 1);
        s += "<form method=\"post\" action=\"/lumekolocal/" + htmlescape(sid2) + "/\">";
        s += "<input type=\"hidden\" name=\"id\" value=\"CHOOSE_BS\"><input type=\"hidden\" name=\"bs\" value=\"" + n + "\">";
        s += i + 1 == chosen ? "<span class=\"sel\">" : "<span>";
        s += htmlescape(systems[i].name) + " (" + htmlescape(systems[i].gatehost) + ")</span> ";
        s += "<button type=\"submit\">";
        s += cp1251::lit<"Выбрать">.view();
        s += "</button>";
        if (i + 1 == chosen) {
            s += " ";
            s += cp1251::lit<"— выбрана">.view();
        }
        s += "</form>\n";
    }
    s += tail();
    return s;
}

std::string chosenpage(std::string_view sid2, const bsrecord &system)
{
    std::string s = head(cp1251::lit<"Бизнес-система выбрана">.view());
    s += "<h1>";
    s += cp1251::lit<"Бизнес-система выбрана">.view();
    s += "</h1>\n<p>" + htmlescape(system.name) + " (" + htmlescape(system.gatehost) + ")</p>\n";
    // "/" lies outside the /lumekolocal prefix, the only one webservice::handle serves; the second
    // link is a plain GET that shows the same session's list again.
    s += "<p><a href=\"/\">";
    s += cp1251::lit<"Перейти к бизнес-системе">.view();
    s += "</a></p>\n<p><a href=\"/lumekolocal/" + htmlescape(sid2) + "/\">";
    s += cp1251::lit<"Выбрать другую">.view();
    s += "</a></p>\n";
    s += tail();
    return s;
}

std::string errorpage(std::string_view title, std::string_view text)
{
    std::string s = head(htmlescape(title));
    // text can be the request target, as when handle answers 404, so markup in it must show as
    // plain characters.
    s += "<h1>" + htmlescape(title) + "</h1>\n<p>" + htmlescape(text) + "</p>\n";
    s += tail();
    return s;
}
