#include "gateway/shell/browser.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QString>

#include <cstdlib>

namespace {

QString resolveprogram(const QString &name)
{
    if (name.isEmpty())
        return {};
    if (name.contains(QLatin1Char('/'))) {
        QFileInfo info(name);
        return info.isFile() && info.isExecutable() ? info.absoluteFilePath() : QString();
    }
    return QStandardPaths::findExecutable(name);
}

} // namespace

QString findbrowser()
{
    const char *env = std::getenv("BROWSER");
    if (env != nullptr && *env != 0) {
        QString found = resolveprogram(QString::fromLocal8Bit(env).section(QLatin1Char(':'), 0, 0));
        if (!found.isEmpty())
            return found;
    }
    return QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
}

bool isopenableurl(const QString &url)
{
    if (!url.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) &&
        !url.startsWith(QLatin1String("https://"), Qt::CaseInsensitive))
        return false;
    for (QChar c : url)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            return false;
    return true;
}

bool openinbrowser(const QString &program, const QString &url)
{
    if (program.isEmpty() || !isopenableurl(url))
        return false;
    return QProcess::startDetached(program, {url});
}
