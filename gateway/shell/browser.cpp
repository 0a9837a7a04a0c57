#include "gateway/shell/browser.h"

#include "common/process.h"

#include <QFile>
#include <QString>

QString findbrowser()
{
    return QFile::decodeName(QByteArray::fromStdString(process::defaultbrowser()));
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
    return process::openurl(QFile::encodeName(program).toStdString(), url.toLocal8Bit().toStdString());
}
