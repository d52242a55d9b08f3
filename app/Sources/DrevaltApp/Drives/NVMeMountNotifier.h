#pragma once

#include <functional>

#include <QDateTime>
#include <QObject>
#include <QString>

class MountWatcher;
class UserNotifier;

// Tells the user, with a notification, when the managed drive is connected or disconnected.
// It follows the mount table's notices, ignores every volume but the one the service status
// names, and keeps a repeated notice of one kind within ten seconds back (volumes come and
// go in bursts); the two kinds are held back apart. Nothing is stored: after a relaunch the
// first notice of each kind is always posted. Main thread only.
class NVMeMountNotifier final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(NVMeMountNotifier)

public:
    using Clock = std::function<QDateTime()>;

    struct Options {
        // Empty: the wall clock.
        Clock clock;
        // Not owned; null: the shared notifier.
        UserNotifier *notifier = nullptr;
        // Not owned; null: a watcher of its own, made at start().
        MountWatcher *watcher = nullptr;
    };

    static constexpr int kDedupWindowSeconds = 10;
    static constexpr const char16_t *kCategory = u"VELMORA_DRIVE";
    static constexpr const char16_t *kIdentifierPrefix = u"vl.drive.";

    // Created on first use, for the life of the process.
    static NVMeMountNotifier &shared();

    // The wall clock, the shared notifier and a watcher of its own.
    explicit NVMeMountNotifier(QObject *parent = nullptr);
    explicit NVMeMountNotifier(Options options, QObject *parent = nullptr);

    bool didStart() const
    {
        return m_didStart;
    }
    // Follows the watcher's notices from now on; once.
    void start();

    // The notices' entry points: `volumePath` is the mount point, already decoded.
    void handleDidMount(const QString &volumePath);
    void handleDidUnmount(const QString &volumePath);

    // Whether `path` is the drive the service status names, read through the process-wide
    // status model reference; not before a status was read.
    static bool isManagedDrive(const QString &path);
    // Trailing slashes off; letter case folded where volume paths ignore it (macOS only).
    static QString normalisedPath(const QString &path);

Q_SIGNALS:
    void started();
    // A notice went to the notification adapter.
    void posted(const QString &identifier, const QString &title, const QString &body);

private:
    // False when the notice is held back; else moves `last` on to now.
    bool takeTurn(QDateTime &last);
    void post(const QString &title, const QString &body);
    UserNotifier &notifier() const;

    Options m_options;
    bool m_didStart = false;
    QDateTime m_lastMountNotifyAt;
    QDateTime m_lastUnmountNotifyAt;
};
