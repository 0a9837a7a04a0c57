#include "gateway/shell/messagebox.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <QString>

#include <cstdio>

namespace {

boxanswerer &answerer()
{
    static boxanswerer hook;
    return hook;
}

QString caption()
{
    return QStringLiteral("tokengate");
}

bool unseen(const QString &text, bool answer)
{
    std::fprintf(stderr, "tokengate: %s\n", text.toUtf8().constData());
    std::fflush(stderr);
    return answer;
}

} // namespace

bool boxesvisible()
{
    QString platform = QGuiApplication::platformName();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

void setboxanswerer(boxanswerer hook)
{
    answerer() = std::move(hook);
}

void shownotice(QWidget *parent, const QString &text)
{
    if (answerer()) {
        answerer()(text, false);
        return;
    }
    if (!boxesvisible()) {
        unseen(text, true);
        return;
    }
    QMessageBox::warning(parent, caption(), text, QMessageBox::Ok);
}

bool askyesno(QWidget *parent, const QString &text)
{
    if (answerer())
        return answerer()(text, true);
    if (!boxesvisible())
        return unseen(text, true);
    return QMessageBox::question(parent, caption(), text, QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::Yes) == QMessageBox::Yes;
}
