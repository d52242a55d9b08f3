/*
 * Sends the badge count as a D-Bus signal, on the bus given by setBadgeBus() or else on the
 * session bus; the count itself is not kept.
 */
#include "Platform/Views/ActivationPolicy.h"

#include <QDBusMessage>
#include <QVariantMap>

using namespace Qt::StringLiterals;

namespace
{

const QString kInterface = u"com.canonical.Unity.LauncherEntry"_s;
const QString kUpdate = u"Update"_s;

} // namespace

QString ActivationPolicy::launcherEntryUri()
{
    return u"application://com.velmora.app.desktop"_s;
}

QString ActivationPolicy::launcherEntryPath()
{
    return u"/com/velmora/app/LauncherEntry"_s;
}

void ActivationPolicy::setBadgeBus(const QDBusConnection &bus)
{
    m_badgeBus = bus;
}

void ActivationPolicy::setBadgeCount(qint64 count)
{
    QDBusConnection bus = m_badgeBus ? *m_badgeBus : QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    QDBusMessage update = QDBusMessage::createSignal(launcherEntryPath(), kInterface, kUpdate);
    // A count of 0 is sent too, with count-visible false, so that listeners are told to hide a
    // badge shown earlier.
    const QVariantMap properties {
        { u"count"_s, QVariant::fromValue<qint64>(count) },
        { u"count-visible"_s, count != 0 },
    };
    update << launcherEntryUri() << properties;
    bus.send(update);
}
