#pragma once

#include <algorithm>

#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

// What /proc tells of a process's threads, for tests that hold a FUSE server still.
namespace ProcessStates
{

inline QStringList threadIds(qint64 pid)
{
    return QDir(QStringLiteral("/proc/") + QString::number(pid) + QStringLiteral("/task"))
        .entryList(QDir::Dirs | QDir::NoDotAndDotDot);
}

// Whether every thread of the process has stopped. A stop signal takes effect on each thread only
// once it runs again, which a loaded machine may put off: until then a thread of a stopped FUSE
// server still answers.
inline bool allThreadsStopped(qint64 pid)
{
    const QString tasks = QStringLiteral("/proc/") + QString::number(pid) + QStringLiteral("/task/");
    const QStringList ids = threadIds(pid);
    return !ids.isEmpty() && std::all_of(ids.cbegin(), ids.cend(), [&](const QString &id) {
        QFile stat(tasks + id + QStringLiteral("/stat"));
        if (!stat.open(QIODevice::ReadOnly))
            return false;
        const QByteArray line = stat.readAll();
        const qsizetype end = line.lastIndexOf(')');
        return end >= 0 && end + 2 < line.size() && (line[end + 2] == 'T' || line[end + 2] == 't');
    });
}

// Whether the thread waits in the kernel for a FUSE server's answer; a process's main thread has
// the process's id.
inline bool waitsOnFuse(qint64 pid, qint64 thread)
{
    QFile wchan(QStringLiteral("/proc/") + QString::number(pid) + QStringLiteral("/task/") + QString::number(thread)
        + QStringLiteral("/wchan"));
    if (!wchan.open(QIODevice::ReadOnly))
        return false;
    const QByteArray where = wchan.readAll();
    return where.contains("request_wait_answer") || where.startsWith("fuse_");
}

inline bool waitsOnFuse(qint64 pid)
{
    return waitsOnFuse(pid, pid);
}

// How many threads of the process wait for a FUSE server's answer.
inline qsizetype threadsWaitingOnFuse(qint64 pid)
{
    const QStringList ids = threadIds(pid);
    return std::count_if(
        ids.cbegin(), ids.cend(), [&](const QString &id) { return waitsOnFuse(pid, id.toLongLong()); });
}

} // namespace ProcessStates
