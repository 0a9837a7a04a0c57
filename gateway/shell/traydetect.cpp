/*
 * Finds out which kind of tray the desktop offers by asking the session bus and the X server
 * directly. findtray first rules out platforms that show nothing, then looks for a StatusNotifier
 * host, and checks the XEmbed selection only if there is none and the platform is xcb. No answer
 * is kept between calls, so a repeated call notices a panel that has started or gone.
 */
#include "gateway/shell/traydetect.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QVariant>

#include <cstdlib>

#include <xcb/xcb.h>

#include <string>

namespace {

// A panel that hangs must not hang the gateway's window: every question has a short limit.
constexpr int BUS_TIMEOUT_MS = 500;

// Blocks for one call and returns the first value of the reply. An error, a timeout or an empty
// reply gives an invalid QVariant, which converts to false.
QVariant askbus(const QDBusConnection &bus, const QString &service, const QString &path,
                const QString &interface, const QString &method, const QVariantList &arguments)
{
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, method);
    call.setArguments(arguments);
    QDBusMessage reply = bus.call(call, QDBus::Block, BUS_TIMEOUT_MS);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    return reply.arguments().first();
}

const char STATUSNOTIFIER_WATCHER[] = "org.kde.StatusNotifierWatcher";

bool statusnotifierhost()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    const QString watcher = QLatin1String(STATUSNOTIFIER_WATCHER);
    // NameHasOwner only looks, whereas a call to an unowned name could make the bus start a
    // service for it.
    if (!askbus(bus, QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"), {watcher})
             .toBool())
        return false;
    // A watcher without a host (a panel that has gone) shows no icon.
    QVariant host = askbus(bus, watcher, QStringLiteral("/StatusNotifierWatcher"),
                           QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                           {watcher, QStringLiteral("IsStatusNotifierHostRegistered")});
    // Get wraps the property in a D-Bus variant, hence the second unwrapping; after a failed call
    // this reads as false.
    return host.value<QDBusVariant>().variant().toBool();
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
        // Only a dot after the last colon starts a screen number: ":0.1" gives 1, while ":0" and
        // "my.host:0" keep 0.
        if (dot != std::string::npos && dot > text.rfind(':'))
            screen = std::atoi(text.c_str() + dot + 1);
    }
    std::string name = "_NET_SYSTEM_TRAY_S" + std::to_string(screen);
    // The 1 asks for an existing atom only, so a name nobody has interned comes back as
    // XCB_ATOM_NONE and is not created.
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
    // xcb hands both replies over to the caller to free.
    std::free(atom);
    return owned;
}

} // namespace

bool traycancome()
{
    const QString platform = QGuiApplication::platformName();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

QString statusnotifierservice()
{
    if (!traycancome() || !QDBusConnection::sessionBus().isConnected())
        return {};
    return QLatin1String(STATUSNOTIFIER_WATCHER);
}

traykind findtray()
{
    const QString platform = QGuiApplication::platformName();
    if (!traycancome())
        return traykind::NONE;
    if (statusnotifierhost())
        return traykind::STATUSNOTIFIER;
    if (platform == QLatin1String("xcb") && xembedtray())
        return traykind::XEMBED;
    return traykind::NONE;
}
