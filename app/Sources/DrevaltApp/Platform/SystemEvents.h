#pragma once

#include <QDBusConnection>
#include <QObject>

// Whether the application is the active one, and when the computer goes to sleep and wakes.
// Activity follows the application's state (QGuiApplication::applicationStateChanged, reached
// without linking the GUI module); sleep and wake follow logind's PrepareForSleep on the system
// bus. Main thread.
class SystemEvents final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SystemEvents)

public:
    static SystemEvents &shared();

    explicit SystemEvents(QObject *parent = nullptr);
    ~SystemEvents() override;

    // Starts listening; a second call changes nothing. `systemBus` is the bus logind is on:
    // the system bus unless a test brings its own.
    void watch(const QDBusConnection &systemBus = QDBusConnection::systemBus());
    bool isWatching() const;

Q_SIGNALS:
    void applicationBecameActive();
    void applicationResignedActive();
    void systemWillSleep();
    void systemDidWake();

private Q_SLOTS:
    void applicationStateChanged(Qt::ApplicationState state);
    void prepareForSleep(bool sleeping);

private:
    bool m_watching = false;
};
