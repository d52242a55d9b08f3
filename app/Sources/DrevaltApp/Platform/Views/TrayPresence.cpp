/*
 * Finds out which kind of tray the desktop offers by asking the session bus first and the X server
 * second. Callers go through current(), which uses the function given to setProbe() if there is
 * one and probe() otherwise. Nothing is cached, so each call sees the desktop as it is at that
 * moment.
 */
#include "Platform/Views/TrayPresence.h"

#include <cstdlib>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QGuiApplication>

#include <xcb/xcb.h>

using namespace Qt::StringLiterals;

namespace
{

const QString kWatcherService = u"org.kde.StatusNotifierWatcher"_s;
// A host that never answers must not hold the start-up.
constexpr int kBusTimeoutMs = 1000;

std::function<TrayPresence::Kind()> & override()
{
    // A local static is built on first use, so setProbe() works even during static initialisation.
    // An empty function means that no replacement is set.
    static std::function<TrayPresence::Kind()> probe;
    return probe;
}

// Qt's own test for its D-Bus tray: a watcher with a host registered.
bool notifierHostPresent()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    // With no watcher on the bus there is nobody to ask, so the blocking call below is skipped.
    if (!bus.isConnected() || !bus.interface() || !bus.interface()->isServiceRegistered(kWatcherService))
        return false;
    QDBusMessage get = QDBusMessage::createMethodCall(
        kWatcherService, u"/StatusNotifierWatcher"_s, u"org.freedesktop.DBus.Properties"_s, u"Get"_s);
    get.setArguments({ kWatcherService, u"IsStatusNotifierHostRegistered"_s });
    const QDBusMessage reply = bus.call(get, QDBus::Block, kBusTimeoutMs);
    // Get wraps its result in a variant, hence the two steps to the bool. An error or a timeout is
    // not a ReplyMessage and counts as no host.
    return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()
        && reply.arguments().constFirst().value<QDBusVariant>().variant().toBool();
}

// An X11 tray owns the _NET_SYSTEM_TRAY_S<screen> selection.
bool embeddedTrayPresent()
{
    const auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return false;
    static constexpr char kSelection[] = "_NET_SYSTEM_TRAY_S0";
    xcb_intern_atom_reply_t *atom =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 1, sizeof kSelection - 1, kSelection), nullptr);
    const xcb_atom_t selection = atom ? atom->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(atom);
    if (selection == XCB_ATOM_NONE)
        return false;
    xcb_get_selection_owner_reply_t *owner =
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, selection), nullptr);
    const bool owned = owner && owner->owner != XCB_NONE;
    free(owner);
    return owned;
}

} // namespace

namespace TrayPresence
{

Kind probe()
{
    // The order matters: a desktop with both kinds is reported as Notifier.
    if (notifierHostPresent())
        return Kind::Notifier;
    if (embeddedTrayPresent())
        return Kind::Embedded;
    return Kind::None;
}

void setProbe(std::function<Kind()> probe)
{
    override() = std::move(probe);
}

Kind current()
{
    return override() ? override()() : probe();
}

} // namespace TrayPresence
