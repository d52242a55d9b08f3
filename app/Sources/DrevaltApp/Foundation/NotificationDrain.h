#pragma once

#include <functional>

#include <QList>
#include <QObject>
#include <QString>

#include "Foundation/NotificationPayload.h"
#include "Platform/UserNotifier.h"

class QTimer;

// Turns the service's queued notices into user notifications and delivers the application's
// own. The service script appends JSON lines to state/notifications.queue; each pass moves the
// queue aside as notifications.processed.<ms>, leaves an empty queue, handles the moved lines
// and deletes them. Also decides how notifications are presented while the application is
// active. Lives on the main thread.
class NotificationDrain final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(NotificationDrain)

public:
    using Clock = std::function<qint64()>;

    struct Options {
        // The folder of the queue: ~/.velmora/state.
        QString stateFolder;
        // Milliseconds since 1970.
        Clock clock;
        UserNotifier *notifier = nullptr;

        // The state folder of the current home, the system clock and the shared notifier.
        static Options standard();
    };

    static constexpr const char16_t *kQueueName = u"notifications.queue";
    static constexpr const char16_t *kProcessedPrefix = u"notifications.processed.";
    static constexpr int kIntervalMs = 2000;
    // The largest queue a pass reads; a bigger one is not the service's and is dropped.
    static constexpr qint64 kMaxQueueBytes = 16 * 1024 * 1024;

    // Created on first use, for the life of the process.
    static NotificationDrain &shared();

    explicit NotificationDrain(Options options, QObject *parent = nullptr);
    ~NotificationDrain() override;

    // One pass over the queue.
    void drainNotificationQueue();
    // Delivers a notice now. Of the payload only subtitle, sound, thread and severity count.
    void deliver(const QString &title, const QString &body, const NotificationPayload &payload);
    // Removes what the thread shows or is about to show; "" does nothing.
    void dismiss(const QString &thread);
    // Closes delivered low-space warnings left from an earlier run.
    void removeStaleStorageWarnings(const QList<UserNotifier::Delivered> &delivered);
    // Once, as the main interface is built: becomes the presentation delegate, asks for
    // authorisation, clears stale warnings, drains now and every 2 seconds. Later calls do nothing.
    void activate();
    bool isActive() const;

    // Banner, list and sound, except list only for passive notifications.
    static UserNotifier::PresentationOptions presentationOptions(const UserNotifier::Content &content);
    static UserNotifier::InterruptionLevel interruptionLevel(const std::optional<QString> &severity);

    QString queuePath() const;

private:
    void handleLine(const QByteArray &line);

    Options m_options;
    QTimer *m_timer = nullptr;
};
