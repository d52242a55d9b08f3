/*
 * Answers notification calls from in-memory state and logs each one as JSON. Notify hands out or
 * reuses an id, keeps it in the list of open ids and stores the full call; closing or expiring an
 * id takes it off that list and emits a signal. The stored calls are never trimmed here, so a
 * closed notification can still be looked up. serveOn must come first, because signals go out on
 * the connection it keeps.
 */
#include "Support/RecordingNotifications.h"

#include <QDBusMessage>
#include <QJsonDocument>
#include <QJsonObject>

#include "Support/PrivateSessionBus.h"

using namespace Qt::StringLiterals;

namespace
{

const QString kPath = u"/org/freedesktop/Notifications"_s;
const QString kInterface = u"org.freedesktop.Notifications"_s;

} // namespace

int RecordingNotifications::Shown::urgency() const
{
    const QVariant value = hints.value(u"urgency"_s);
    // A missing hint gives -1, which keeps it apart from the valid level 0 (low).
    return value.isValid() ? value.toInt() : -1;
}

bool RecordingNotifications::serveOn(PrivateSessionBus &bus)
{
    // Kept before serving starts, so that the first call handled already has a connection for its
    // signals.
    m_connection = bus.connection();
    return bus.serve(kInterface, kPath, this);
}

QList<uint> RecordingNotifications::open() const
{
    return m_open;
}

const RecordingNotifications::Shown *RecordingNotifications::latest(uint id) const
{
    // Searched from the end because a replacement adds another entry under the same id. The
    // pointer refers into `shown` and may dangle once that list changes.
    for (auto it = shown.crbegin(); it != shown.crend(); ++it) {
        if (it->id == id)
            return &*it;
    }
    return nullptr;
}

void RecordingNotifications::expire(uint id)
{
    // Only an open id produces a signal, so expiring twice sends it once. Reason 1 means expired.
    if (m_open.removeAll(id) > 0)
        sendClosed(id, 1);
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
    // The log keeps hints as strings only; `shown` keeps the original values.
    QVariantMap hintRecord;
    for (auto it = hints.begin(); it != hints.end(); ++it)
        hintRecord.insert(it.key(), it.value().toString());
    // Refusal and silence are handled before an id is allotted, so such calls use up no id and
    // never reach `shown`. Refusal wins when both are set.
    if (!refusal.isEmpty()) {
        record({ { u"method"_s, u"Notify"_s }, { u"summary"_s, summary }, { u"refused"_s, refusal } });
        sendErrorReply(QDBusError::AccessDenied, refusal);
        // Ignored by Qt D-Bus, as the error has already been sent as the reply.
        return 0;
    }
    if (silent) {
        record({ { u"method"_s, u"Notify"_s }, { u"summary"_s, summary }, { u"answered"_s, false } });
        setDelayedReply(true);
        return 0;
    }
    // With 1 and 2 handed out and 2 closed, replacing 1 gives 1 again, while replacing 2 gives the
    // new id 3.
    const uint id = replacesId != 0 && m_open.contains(replacesId) ? replacesId : m_next++;
    if (!m_open.contains(id))
        m_open.append(id);
    shown.append({ app, replacesId, summary, body, actions, hints, timeout, id });
    record({ { u"method"_s, u"Notify"_s }, { u"app"_s, app }, { u"replaces_id"_s, replacesId }, { u"id"_s, id },
        { u"summary"_s, summary }, { u"body"_s, body }, { u"hints"_s, hintRecord }, { u"timeout"_s, timeout } });
    return id;
}

QStringList RecordingNotifications::GetCapabilities()
{
    record({ { u"method"_s, u"GetCapabilities"_s } });
    return capabilities;
}

void RecordingNotifications::CloseNotification(uint id)
{
    record({ { u"method"_s, u"CloseNotification"_s }, { u"id"_s, id } });
    // Recorded even for an id that is not open; the signal, with reason 3 for a close by call, is
    // sent only for an open one.
    closed.append(id);
    if (m_open.removeAll(id) > 0)
        sendClosed(id, 3);
}

// The returned name is the first value of the D-Bus reply and the reference parameters follow it
// in order.
QString RecordingNotifications::GetServerInformation(QString &vendor, QString &version, QString &specVersion)
{
    record({ { u"method"_s, u"GetServerInformation"_s } });
    vendor = u"Velmora tests"_s;
    version = u"1"_s;
    specVersion = u"1.2"_s;
    return u"recording-notifications"_s;
}

void RecordingNotifications::sendClosed(uint id, uint reason)
{
    QDBusMessage signal = QDBusMessage::createSignal(kPath, kInterface, u"NotificationClosed"_s);
    signal << id << reason;
    m_connection.send(signal);
    record({ { u"signal"_s, u"NotificationClosed"_s }, { u"id"_s, id }, { u"reason"_s, reason } });
}

void RecordingNotifications::record(const QVariantMap &call)
{
    // QJsonObject sorts its keys, so closing id 4 is logged as
    // {"id":4,"method":"CloseNotification"} whatever order the caller listed them in.
    calls << QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(call)).toJson(QJsonDocument::Compact));
}
