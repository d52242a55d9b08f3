/*
 * Caches whether the process has full disk access, first worked out by trying to open protected
 * locations when the shared object is made. Later answers come in through setGranted(), which hops
 * to the object's own thread before it changes the value or signals.
 */
#include "Foundation/FullDiskAccess.h"

#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QThread>

#include "Platform/ProtectedLocations.h"

FullDiskAccess &FullDiskAccess::shared()
{
    static FullDiskAccess instance;
    return instance;
}

FullDiskAccess::FullDiskAccess()
    : m_granted(probe())
{
    // setGranted() queues to this object's thread, so it has to be the application's, whichever
    // thread called shared() first.
    if (QCoreApplication *app = QCoreApplication::instance())
        moveToThread(app->thread());
}

bool FullDiskAccess::isGranted() const
{
    return m_granted;
}

void FullDiskAccess::setGranted(bool granted)
{
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(
            this, [this, granted] { setGranted(granted); }, Qt::QueuedConnection);
        return;
    }
    if (m_granted == granted)
        return;
    m_granted = granted;
    emit isGrantedChanged(granted);
}

bool FullDiskAccess::probe()
{
    if (!ProtectedLocations::hasFullDiskAccessGate())
        return true;
    return probe(ProtectedLocations::fullDiskAccessProbes(QDir::homePath()));
}

bool FullDiskAccess::probe(const QStringList &locations)
{
    // O_NONBLOCK keeps open() from waiting should a location be a FIFO.
    for (const QString &location : locations) {
        // A plain read-only open, which also succeeds on a readable folder.
        const int fd = ::open(QFile::encodeName(location).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            ::close(fd);
            return true;
        }
    }
    return false;
}
