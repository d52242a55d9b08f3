#include "Support/RecordingNotifications.h"

#include "Support/PrivateSessionBus.h"

using namespace Qt::StringLiterals;

bool RecordingNotifications::serveOn(PrivateSessionBus &bus)
{
    return bus.serve(u"org.freedesktop.Notifications"_s, u"/org/freedesktop/Notifications"_s, this);
}

uint RecordingNotifications::Notify(const QString &app,
    uint replacesId,
    const QString &,
    const QString &summary,
    const QString &body,
    const QStringList &actions,
    const QVariantMap &hints,
    int timeout)
{
    shown.append({ app, replacesId, summary, body, actions, hints, timeout });
    return uint(shown.size());
}

QStringList RecordingNotifications::GetCapabilities()
{
    return { u"body"_s };
}
