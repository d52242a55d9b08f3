#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

class PrivateSessionBus;

// The freedesktop Notifications service, standing in on a private bus: it shows nothing and
// records every call, also as one JSON line each (`calls`). Ids start at 1; a Notify whose
// replaces_id names a shown notification keeps that id. CloseNotification and expire() send
// NotificationClosed. A silent server never answers Notify; a refusing one answers it with an error.
class RecordingNotifications final : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
    Q_DISABLE_COPY_MOVE(RecordingNotifications)

public:
    struct Shown {
        QString app;
        uint replacesId = 0;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
        int timeout = 0;
        // The id the server answered.
        uint id = 0;

        int urgency() const;
    };

    RecordingNotifications() = default;
    // Serves org.freedesktop.Notifications on `bus`.
    bool serveOn(PrivateSessionBus &bus);

    // Ids shown and not closed.
    QList<uint> open() const;
    // The latest Notify for a shown id.
    const Shown *latest(uint id) const;
    // The server closes a notification by itself (it expired).
    void expire(uint id);

    QList<Shown> shown;
    QList<uint> closed;
    QStringList calls;
    QStringList capabilities { QStringLiteral("body") };
    bool silent = false;
    // When set, every Notify is answered with this D-Bus error message, as a server that
    // refuses the application's notices would.
    QString refusal;

public Q_SLOTS:
    uint Notify(const QString &app,
        uint replacesId,
        const QString &icon,
        const QString &summary,
        const QString &body,
        const QStringList &actions,
        const QVariantMap &hints,
        int timeout);
    QStringList GetCapabilities();
    void CloseNotification(uint id);
    QString GetServerInformation(QString &vendor, QString &version, QString &specVersion);

private:
    void sendClosed(uint id, uint reason);
    void record(const QVariantMap &call);

    QDBusConnection m_connection { QString() };
    QList<uint> m_open;
    uint m_next = 1;
};
