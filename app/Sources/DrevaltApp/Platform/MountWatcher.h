#pragma once

#include <QObject>
#include <QSet>
#include <QString>

class QSocketNotifier;

// The workspace's volume mount and unmount notices: the kernel flags
// /proc/self/mountinfo with POLLPRI whenever the mount table changes; each change
// is diffed against the last table read and announced per mount point.
class MountWatcher final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MountWatcher)

public:
    explicit MountWatcher(QObject *parent = nullptr);
    ~MountWatcher() override;

    // The mount points of the table as last read.
    const QSet<QString> &mountPoints() const;

Q_SIGNALS:
    void mounted(const QString &path);
    void unmounted(const QString &path);

private:
    void readTable();

    int m_fd = -1;
    QSocketNotifier *m_notifier = nullptr;
    QSet<QString> m_mountPoints;
};
