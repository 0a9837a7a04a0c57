#include "gateway/shell/desktopnotice.h"

#include "gateway/shellcore/notices.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QString>
#include <QSystemTrayIcon>
#include <QVariantMap>

#include <cstdio>

namespace {

constexpr char SERVICE[] = "org.freedesktop.Notifications";
constexpr char PATH[] = "/org/freedesktop/Notifications";
// A server that has the name but does not answer must not keep a dying program alive.
constexpr int SERVER_WAIT_MS = 3000;
// The balloon's time on screen, when the tray shows it.
constexpr int BALLOON_MS = 10000;

bool sendtoserver(const QString &summary, const QString &body)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(QLatin1String(SERVICE), QLatin1String(PATH),
                                                       QLatin1String(SERVICE),
                                                       QStringLiteral("Notify"));
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("tokengate"));
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue(uchar(1)));
    call << QStringLiteral("tokengate") << 0u << QStringLiteral("tokengate") << summary << body
         << QStringList() << hints << -1;
    QDBusMessage reply = bus.call(call, QDBus::Block, SERVER_WAIT_MS);
    if (reply.type() == QDBusMessage::ReplyMessage)
        return true;
    std::fprintf(stderr, "tokengate: no desktop notification: %s\n",
                 reply.errorMessage().toUtf8().constData());
    return false;
}

} // namespace

noticeway notifydesktop(const QString &summary, const QString &body, QSystemTrayIcon *tray)
{
    std::fprintf(stderr, "tokengate: %s %s\n", summary.toUtf8().constData(),
                 body.toUtf8().constData());
    if (sendtoserver(summary, body))
        return noticeway::DESKTOP;
    if (tray != nullptr && tray->isVisible() && QSystemTrayIcon::supportsMessages()) {
        tray->showMessage(summary, body, QSystemTrayIcon::Warning, BALLOON_MS);
        return noticeway::TRAY;
    }
    return noticeway::NONE;
}

namespace {

noticeway notify(const shellnotice &notice, QSystemTrayIcon *tray)
{
    return notifydesktop(QString::fromStdU16String(notice.summary),
                         QString::fromStdU16String(notice.body), tray);
}

} // namespace

noticeway notifytokenremoved(QSystemTrayIcon *tray)
{
    return notify(tokenremovednotice(), tray);
}

noticeway notifynotokenatstart()
{
    return notify(notokenatstartnotice(), nullptr);
}
