#include "gateway/shellcore/startpagemessage.h"

#include "common/codepage.h"
#include "gateway/shellcore/shelltext.h"
#include "gateway/shellcore/startpage.h"

std::u16string startpageproblem(const startpage &page, const std::u16string &url,
                                const std::string &browser)
{
    if (page.shortcut.empty())
        return u"Стартовая страница не найдена: файла rerevuz.url нет ни в рабочей "
               u"папке программы, ни в корне подключённых съёмных носителей.\n"
               u"Подключите токен или запустите tokengate из папки, где лежит "
               u"rerevuz.url.";
    const std::u16string file = utf8tou16(page.shortcut);
    if (url.empty())
        return withvalue(u"В файле %1 нет адреса стартовой страницы (строки «URL=»).", file);
    if (!isopenableurl(url))
        return withvalue(u"Адрес в файле %1 не является адресом http или https, "
                         u"он не будет открыт.",
                         file);
    if (browser.empty())
        return u"Не найден браузер: задайте переменную окружения BROWSER "
               u"или установите xdg-open (пакет xdg-utils).";
    return {};
}

std::u16string browserfailed(const std::string &browser)
{
    return withvalue(u"Не удалось запустить браузер %1.", utf8tou16(browser));
}

openplan planopen(const std::string &browser)
{
    startpage page = findstartpage();
    openplan plan;
    plan.url = ansitou16(page.url);
    plan.problem = startpageproblem(page, plan.url, browser);
    return plan;
}
