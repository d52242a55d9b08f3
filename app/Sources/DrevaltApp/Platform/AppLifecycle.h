#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class QLocalServer;
class QLocalSocket;
class QSocketNotifier;

// Turns SIGTERM, SIGINT and SIGHUP into a signal on the main thread (through a
// self-pipe), so every way out runs the application's own quit path; and keeps the
// application to one instance per user.
class AppLifecycle final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AppLifecycle)

public:
    enum class InstanceClaim {
        // This process is the one instance: it holds the lock and listens for later launches.
        Primary,
        // Another instance runs and took the word: this process ends with status 0.
        Forwarded,
        // Another instance still held the lock after the wait: this process must not run.
        Refused,
    };

    // How long a new instance waits for the one it replaces to quit.
    static constexpr int kNewInstanceWaitMs = 10000;

    explicit AppLifecycle(QObject *parent = nullptr);
    ~AppLifecycle() override;

    // $XDG_RUNTIME_DIR/velmora, as the environment names it now.
    static QString runtimeFolder();
    static QString socketPath();

    // Takes this user's instance lock (velmora.lock in the runtime folder, 0700). When another
    // instance holds it, a plain launch hands `word` to it over the socket (velmora.sock,
    // 0600); a new instance (`newInstance`, "-n") instead waits up to kNewInstanceWaitMs for
    // the lock. As the primary it takes only `acceptedWords`, one per connection, from this
    // user's own processes, and emits instanceMessage for each; anything else is refused and
    // logged.
    InstanceClaim claimSingleInstance(bool newInstance, const QString &word, const QStringList &acceptedWords);

Q_SIGNALS:
    void terminationRequested(int signalNumber);
    void instanceMessage(const QString &word);

private:
    void readSignal();
    bool tryLock();
    bool waitForLock(int timeoutMs);
    void listen();
    void accept(QLocalSocket *socket);
    static bool send(const QString &word);

    QSocketNotifier *m_notifier = nullptr;
    int m_lockFd = -1;
    QLocalServer *m_server = nullptr;
    QStringList m_acceptedWords;
};
