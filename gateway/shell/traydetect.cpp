#include "gateway/shell/traydetect.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QGuiApplication>
#include <QVariant>

#include <cstdlib>

#include <xcb/xcb.h>

#include <string>

namespace {

bool statusnotifierhost()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || bus.interface() == nullptr)
        return false;
    const QString watcher = QStringLiteral("org.kde.StatusNotifierWatcher");
    if (!bus.interface()->isServiceRegistered(watcher).value())
        return false;
    // A watcher without a host (a panel that has gone) shows no icon.
    QDBusInterface props(watcher, QStringLiteral("/StatusNotifierWatcher"),
                         QStringLiteral("org.freedesktop.DBus.Properties"), bus);
    QDBusMessage reply = props.call(QStringLiteral("Get"), watcher,
                                    QStringLiteral("IsStatusNotifierHostRegistered"));
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return false;
    return reply.arguments().first().value<QDBusVariant>().variant().toBool();
}

// The XEmbed tray is whoever owns the selection _NET_SYSTEM_TRAY_S<screen>.
bool xembedtray()
{
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (x11 == nullptr || x11->connection() == nullptr)
        return false;
    xcb_connection_t *conn = x11->connection();
    int screen = 0;
    if (const char *display = std::getenv("DISPLAY"); display != nullptr) {
        std::string text = display;
        std::size_t dot = text.rfind('.');
        if (dot != std::string::npos && dot > text.rfind(':'))
            screen = std::atoi(text.c_str() + dot + 1);
    }
    std::string name = "_NET_SYSTEM_TRAY_S" + std::to_string(screen);
    xcb_intern_atom_reply_t *atom = xcb_intern_atom_reply(
        conn, xcb_intern_atom(conn, 1, static_cast<uint16_t>(name.size()), name.c_str()), nullptr);
    if (atom == nullptr)
        return false;
    bool owned = false;
    if (atom->atom != XCB_ATOM_NONE) {
        xcb_get_selection_owner_reply_t *owner =
            xcb_get_selection_owner_reply(conn, xcb_get_selection_owner(conn, atom->atom), nullptr);
        owned = owner != nullptr && owner->owner != XCB_WINDOW_NONE;
        std::free(owner);
    }
    std::free(atom);
    return owned;
}

} // namespace

traykind findtray()
{
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal"))
        return TRAY_NONE;
    if (statusnotifierhost())
        return TRAY_STATUSNOTIFIER;
    if (platform == QLatin1String("xcb") && xembedtray())
        return TRAY_XEMBED;
    return TRAY_NONE;
}
