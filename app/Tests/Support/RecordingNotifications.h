#pragma once

#include <QList>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

class PrivateSessionBus;

// The freedesktop Notifications service, standing in on a private bus: it shows nothing
// and records every notice it is asked to show.
class RecordingNotifications final : public QObject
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
    };

    RecordingNotifications() = default;
    // Serves org.freedesktop.Notifications on `bus`.
    bool serveOn(PrivateSessionBus &bus);

    QList<Shown> shown;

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
};
