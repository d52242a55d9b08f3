#pragma once

#include <functional>
#include <map>
#include <optional>

#include <QDBusConnection>
#include <QFlags>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

class QDBusMessage;
class QDBusPendingCallWatcher;

// User notifications through the desktop's notification service (org.freedesktop.Notifications
// on the session bus). Each notification has a request identifier of the caller's; a newer one
// under an identifier that is still shown replaces it in place (replaces_id), and removal closes
// it. What is shown is kept, identifier to server id and title, in a 0600 file so that clean-up
// after a relaunch still finds it (a restarted server forgets its ids, and the file with it as
// soon as the server reports them closed). Calls never block: every D-Bus call is asynchronous
// with a time limit, and a server that does not answer is given up quietly. With no server, the
// fallback hook (the tray icon's message) shows the notice instead, else nothing does.
//
// Lives on the main thread.
class UserNotifier final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(UserNotifier)

public:
    enum class InterruptionLevel { Passive, Active, TimeSensitive };

    struct Sound {
        enum class Kind { Default, DefaultCritical, Named };
        Kind kind = Kind::Default;
        // For Named: a file name such as "Glass.aiff".
        QString name;
    };

    struct Content {
        QString title;
        QString subtitle;
        QString body;
        InterruptionLevel level = InterruptionLevel::Active;
        std::optional<Sound> sound;
        QString threadIdentifier;
        // Sent as the notification's "category" hint; empty: none.
        QString categoryIdentifier;
    };

    struct Delivered {
        QString identifier;
        QString title;
        friend bool operator==(const Delivered &, const Delivered &) = default;
    };

    enum class PresentationOption { Banner = 0x1, List = 0x2, Sound = 0x4 };
    Q_DECLARE_FLAGS(PresentationOptions, PresentationOption)

    // Asked, while the application is active, how a notification is presented.
    using PresentationDelegate = std::function<PresentationOptions(const Content &)>;

    struct Options {
        QDBusConnection connection { QString() };
        // The record of shown notifications.
        QString recordPath;
        int callTimeoutMs = 5000;

        // The session bus and ~/.velmora/state/notifications-delivered.json of this moment.
        static Options standard();
    };

    static constexpr const char16_t *kAppName = u"Velmora";

    // Created on first use, for the life of the process.
    static UserNotifier &shared();

    explicit UserNotifier(Options options, QObject *parent = nullptr);
    ~UserNotifier() override;

    void setPresentationDelegate(PresentationDelegate delegate);
    // Whether the application is active; unset counts as not active.
    void setActiveProbe(std::function<bool()> probe);
    // Shows a notice when no notification service answers.
    void setFallback(std::function<void(const QString &title, const QString &body)> fallback);

    // Granted when a notification service answers; `done` runs on the main thread unless
    // `context` is gone.
    void requestAuthorization(QObject *context, std::function<void(bool granted)> done);

    // Shows `content` now under `identifier`, replacing what that identifier shows.
    void add(const QString &identifier, const Content &content);
    // Closes what the identifiers show and drops what waits to be shown under them.
    void remove(const QStringList &identifiers);

    // The notifications shown and not closed, by the record.
    QList<Delivered> delivered() const;
    // The same, answered on a later turn of the event loop, as the platform's call does.
    void getDelivered(QObject *context, std::function<void(const QList<Delivered> &)> done);

    // D-Bus calls not yet answered, and notices waiting for the server's capabilities.
    bool hasPendingWork() const;

Q_SIGNALS:
    void deliveredChanged();
    // A notice was shown neither by the server (it refused it or did not answer) nor by the
    // fallback; `reason` is the error's description.
    void failed(const QString &identifier, const QString &reason);

private Q_SLOTS:
    void onNotificationClosed(uint id, uint reason);

private:
    struct Entry {
        uint serverId = 0;
        QString title;
        bool inFlight = false;
        std::optional<Content> next;
        bool closeWhenShown = false;
    };
    struct Waiting {
        QString identifier;
        Content content;
    };

    void queryCapabilities();
    void onCapabilities(QDBusPendingCallWatcher *watcher);
    void send(const QString &identifier, const Content &content);
    void onNotifyReply(const QString &identifier, const Content &content, QDBusPendingCallWatcher *watcher);
    void close(uint serverId);
    void showFallback(const QString &identifier, const Content &content, const QString &reason);
    void load();
    void save();
    QDBusPendingCallWatcher *call(const QDBusMessage &message);

    Options m_options;
    PresentationDelegate m_delegate;
    std::function<bool()> m_activeProbe;
    std::function<void(const QString &, const QString &)> m_fallback;
    std::map<QString, Entry> m_entries;
    QList<Waiting> m_waiting;
    bool m_capabilitiesKnown = false;
    bool m_capabilitiesAsked = false;
    bool m_bodyMarkup = false;
    int m_outstanding = 0;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(UserNotifier::PresentationOptions)
