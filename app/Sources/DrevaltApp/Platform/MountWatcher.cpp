/*
 * Opens the kernel's mount table once and keeps the descriptor for the object's life. The
 * constructor reads the table and then listens for exception events on that descriptor. Each event
 * runs readTable again, which swaps the stored set and signals the paths that left, then those
 * that came.
 */
#include "Platform/MountWatcher.h"

#include <fcntl.h>
#include <unistd.h>

#include <QByteArray>
#include <QList>
#include <QSocketNotifier>

#include "Platform/DrivePresence.h"

namespace
{

// The fifth field of a mountinfo line is the mount point: "36 35 98:0 / /mnt/usb rw" gives
// /mnt/usb.
QSet<QString> parseMountPoints(const QByteArray &table)
{
    QSet<QString> points;
    for (const QByteArray &line : table.split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() > 4)
            points.insert(Platform::decodeMountField(fields.at(4)));
    }
    return points;
}

} // namespace

MountWatcher::MountWatcher(QObject *parent)
    : QObject(parent)
{
    m_fd = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    if (m_fd < 0)
        return;
    readTable();
    m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Exception, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &MountWatcher::readTable);
}

MountWatcher::~MountWatcher()
{
    // Deleted by hand because a child would otherwise go only in ~QObject, after the descriptor it
    // watches is closed.
    delete m_notifier;
    if (m_fd >= 0)
        ::close(m_fd);
}

const QSet<QString> &MountWatcher::mountPoints() const
{
    return m_mountPoints;
}

void MountWatcher::readTable()
{
    // Reading the table to its end from the start acknowledges the change.
    QByteArray table;
    if (::lseek(m_fd, 0, SEEK_SET) < 0)
        return;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(m_fd, buffer, sizeof buffer);
        if (got <= 0)
            break;
        table.append(buffer, got);
    }
    const QSet<QString> now = parseMountPoints(table);
    // Local copies, and the member replaced before signalling, so a slot sees the new table and
    // may trigger another read.
    const QSet<QString> before = m_mountPoints;
    m_mountPoints = now;
    for (const QString &path : before) {
        if (!now.contains(path))
            Q_EMIT unmounted(path);
    }
    for (const QString &path : now) {
        if (!before.contains(path))
            Q_EMIT mounted(path);
    }
}
