#include "gateway/shell/startpagemessage.h"

#include "gateway/shell/browser.h"
#include "gateway/shell/startpage.h"

#include <QFile>

QString startpageproblem(const startpage &page, const QString &url, const QString &browser)
{
    if (page.shortcut.empty())
        return QStringLiteral("Стартовая страница не найдена: файла rerevuz.url нет ни в рабочей "
                              "папке программы, ни в корне подключённых съёмных носителей.\n"
                              "Подключите токен или запустите tokengate из папки, где лежит "
                              "rerevuz.url.");
    const QString file = QFile::decodeName(QByteArray::fromStdString(page.shortcut));
    if (url.isEmpty())
        return QStringLiteral("В файле %1 нет адреса стартовой страницы (строки «URL=»).").arg(file);
    if (!isopenableurl(url))
        return QStringLiteral("Адрес в файле %1 не является адресом http или https, "
                              "он не будет открыт.").arg(file);
    if (browser.isEmpty())
        return QStringLiteral("Не найден браузер: задайте переменную окружения BROWSER "
                              "или установите xdg-open (пакет xdg-utils).");
    return {};
}

QString browserfailed(const QString &browser)
{
    return QStringLiteral("Не удалось запустить браузер %1.").arg(browser);
}
