#pragma once

#include <csignal>

#include <QFile>
#include <QString>

// Whether a signal was sent to a process, seen without a race: the process blocks it, so a sent
// one stays pending where /proc shows it, and nothing it does afterwards can hide it.
namespace SignalChecks
{

// Perl code (for perl -e) that blocks SIGTERM, then says "ready" on its standard output, touches
// $READY_FILE when that is set, and sleeps ten minutes.
inline QString termBlocker()
{
    return QStringLiteral("use POSIX; POSIX::sigprocmask(POSIX::SIG_BLOCK, POSIX::SigSet->new(POSIX::SIGTERM)) or die;"
                          " if ($ENV{READY_FILE}) { open(my $f, '>', $ENV{READY_FILE}) or die; close $f }"
                          " $| = 1; print \"ready\\n\"; sleep 600;");
}

// Whether a SIGTERM waits for the process (a blocker, which never takes it).
inline bool termPending(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (!line.startsWith("SigPnd:") && !line.startsWith("ShdPnd:"))
            continue;
        bool ok = false;
        const quint64 mask = line.mid(7).trimmed().toULongLong(&ok, 16);
        if (ok && (mask & (quint64(1) << (SIGTERM - 1))) != 0)
            return true;
    }
    return false;
}

// The parent of a process; 0 when it is gone.
inline qint64 parentOf(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = stat.readAll();
    // The second field after the command's closing parenthesis.
    return text.mid(text.lastIndexOf(')') + 2).split(' ').value(1).toLongLong();
}

} // namespace SignalChecks
